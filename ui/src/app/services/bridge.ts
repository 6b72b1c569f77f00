import { Injectable, InjectionToken, inject } from '@angular/core';

/** The object every host puts into the page before any page script runs. */
export interface RawBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __QUELT_BRIDGE__?: RawBridge;
  }
}

/** The host's bridge, or null when the page runs outside the application. */
export const QUELT_BRIDGE = new InjectionToken<RawBridge | null>('QUELT_BRIDGE', {
  providedIn: 'root',
  factory: () => (typeof window !== 'undefined' ? (window.__QUELT_BRIDGE__ ?? null) : null),
});

export const BRIDGE_ABSENT_ERROR =
  'The Quelt back end is not available: this page has no command bridge';

/**
 * The only code that touches the host's bridge. Failures reach callers as the plain text the
 * back end produced, so screens can show it verbatim.
 */
@Injectable({ providedIn: 'root' })
export class BridgeService {
  private readonly raw = inject(QUELT_BRIDGE);

  /** Whether the page runs inside a host that provides the bridge. */
  get isPresent(): boolean {
    return this.raw !== null;
  }

  async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    if (!this.raw) {
      throw BRIDGE_ABSENT_ERROR;
    }
    try {
      return (await this.raw.invoke(command, args)) as T;
    } catch (error) {
      throw toErrorText(error);
    }
  }
}

/** The bridge rejects with plain texts; anything else (a host bug) is flattened to one. */
export function toErrorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
