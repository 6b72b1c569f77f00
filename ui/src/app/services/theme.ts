import { DOCUMENT, DestroyRef, Injectable, InjectionToken, inject, signal } from '@angular/core';
import { PREFERENCE_STORE, PreferenceKey } from './preferences';

export type ThemePreference = 'light' | 'dark' | 'system';
export type EffectiveTheme = 'light' | 'dark';

const PREFERENCES: readonly string[] = ['light', 'dark', 'system'] satisfies ThemePreference[];

/** The operating system's colour scheme as the web view reports it; null where there is none. */
export type ColorSchemeQuery = Pick<
  MediaQueryList,
  'matches' | 'addEventListener' | 'removeEventListener'
>;

export const DARK_SCHEME_QUERY = new InjectionToken<ColorSchemeQuery | null>('DARK_SCHEME_QUERY', {
  providedIn: 'root',
  factory: () =>
    typeof window !== 'undefined' && typeof window.matchMedia === 'function'
      ? window.matchMedia('(prefers-color-scheme: dark)')
      : null,
});

/**
 * Owns `theme-preference` and the class `dark` on the root element. The preference is written at
 * every start, so after the first start the key always exists.
 */
@Injectable({ providedIn: 'root' })
export class ThemeService {
  private readonly store = inject(PREFERENCE_STORE);
  private readonly root = inject(DOCUMENT).documentElement;
  private readonly darkScheme = inject(DARK_SCHEME_QUERY);

  private readonly preference = signal<ThemePreference>(
    readStoredPreference(this.store.getItem(PreferenceKey.theme)),
  );
  private readonly effective = signal<EffectiveTheme>('light');

  /** What the user chose. */
  readonly themePreference = this.preference.asReadonly();
  /** What is shown. */
  readonly effectiveTheme = this.effective.asReadonly();

  constructor() {
    this.applyPreference();
    const followSystem = () => {
      if (this.preference() === 'system') this.show(this.systemTheme());
    };
    this.darkScheme?.addEventListener('change', followSystem);
    inject(DestroyRef).onDestroy(() =>
      this.darkScheme?.removeEventListener('change', followSystem),
    );
  }

  setTheme(preference: ThemePreference): void {
    if (preference === this.preference()) return;
    this.preference.set(preference);
    this.applyPreference();
  }

  getTheme(): ThemePreference {
    return this.preference();
  }

  getEffectiveTheme(): EffectiveTheme {
    return this.effective();
  }

  private applyPreference(): void {
    const preference = this.preference();
    this.show(preference === 'system' ? this.systemTheme() : preference);
    this.store.setItem(PreferenceKey.theme, preference);
  }

  private systemTheme(): EffectiveTheme {
    return this.darkScheme?.matches ? 'dark' : 'light';
  }

  private show(theme: EffectiveTheme): void {
    this.effective.set(theme);
    this.root.classList.toggle('dark', theme === 'dark');
    console.log(theme === 'dark' ? 'Theme switched to dark mode' : 'Theme switched to light mode');
  }
}

/** Anything but the three known texts is treated as "system" (and overwritten at this start). */
export function readStoredPreference(stored: string | null): ThemePreference {
  return stored !== null && PREFERENCES.includes(stored) ? (stored as ThemePreference) : 'system';
}
