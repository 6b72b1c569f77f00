import { PreferenceStore } from '../app/services/preferences';
import { ColorSchemeQuery } from '../app/services/theme';

/** An in-memory preference store that records writes. */
export class MemoryStore implements PreferenceStore {
  readonly values = new Map<string, string>();
  readonly writes: [string, string][] = [];

  constructor(initial: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(initial)) this.values.set(key, value);
  }

  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    this.writes.push([key, value]);
    this.values.set(key, value);
  }
}

/** A colour-scheme media query whose answer the test switches. */
export class FakeSchemeQuery implements ColorSchemeQuery {
  private listeners = new Set<(event: MediaQueryListEvent) => void>();

  constructor(public matches = false) {}

  addEventListener(_type: string, listener: EventListenerOrEventListenerObject): void {
    this.listeners.add(listener as (event: MediaQueryListEvent) => void);
  }

  removeEventListener(_type: string, listener: EventListenerOrEventListenerObject): void {
    this.listeners.delete(listener as (event: MediaQueryListEvent) => void);
  }

  get listenerCount(): number {
    return this.listeners.size;
  }

  switchTo(dark: boolean): void {
    this.matches = dark;
    for (const listener of this.listeners) listener({ matches: dark } as MediaQueryListEvent);
  }
}
