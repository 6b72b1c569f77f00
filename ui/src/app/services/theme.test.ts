import { DOCUMENT } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { FakeSchemeQuery, MemoryStore } from '../../testing/fakes';
import { PREFERENCE_STORE } from './preferences';
import { DARK_SCHEME_QUERY, ThemeService } from './theme';

function start(stored: Record<string, string>, systemDark = false) {
  const store = new MemoryStore(stored);
  const scheme = new FakeSchemeQuery(systemDark);
  const log = vi.spyOn(console, 'log').mockImplementation(() => {});
  TestBed.configureTestingModule({
    providers: [
      { provide: PREFERENCE_STORE, useValue: store },
      { provide: DARK_SCHEME_QUERY, useValue: scheme },
    ],
  });
  const theme = TestBed.inject(ThemeService);
  const root = TestBed.inject(DOCUMENT).documentElement;
  const isDark = () => root.classList.contains('dark');
  const messages = () => log.mock.calls.map((call) => call.join(' '));
  return { theme, store, scheme, isDark, log, messages };
}

describe('ThemeService', () => {
  afterEach(() => {
    document.documentElement.classList.remove('dark');
    vi.restoreAllMocks();
  });

  describe('at start', () => {
    it.each<[string, Record<string, string>, boolean, string, 'light' | 'dark']>([
      ['empty store, light system', {}, false, 'system', 'light'],
      ['empty store, dark system', {}, true, 'system', 'dark'],
      ['stored dark on a light system', { 'theme-preference': 'dark' }, false, 'dark', 'dark'],
      ['stored light on a dark system', { 'theme-preference': 'light' }, true, 'light', 'light'],
      ['bogus stored value', { 'theme-preference': 'purple' }, true, 'system', 'dark'],
      ['stored value in the wrong case', { 'theme-preference': 'Dark' }, false, 'system', 'light'],
    ])('%s', (_case, stored, systemDark, preference, effective) => {
      const { theme, store, isDark } = start(stored, systemDark);
      expect(theme.getTheme()).toBe(preference);
      expect(theme.themePreference()).toBe(preference);
      expect(theme.getEffectiveTheme()).toBe(effective);
      expect(isDark()).toBe(effective === 'dark');
      // Written at every start; a bogus value is overwritten with "system".
      expect(store.writes).toEqual([['theme-preference', preference]]);
    });

    it('logs the theme it applies', () => {
      expect(start({ 'theme-preference': 'dark' }).messages()).toEqual([
        'Theme switched to dark mode',
      ]);
    });
  });

  describe('system colour scheme changes', () => {
    it('under "system" switch the page both ways without touching the store', () => {
      const { theme, store, scheme, isDark, messages } = start({});
      scheme.switchTo(true);
      expect(isDark()).toBe(true);
      expect(theme.effectiveTheme()).toBe('dark');
      scheme.switchTo(false);
      expect(isDark()).toBe(false);
      expect(theme.effectiveTheme()).toBe('light');
      expect(store.writes).toHaveLength(1);
      expect(messages()).toEqual([
        'Theme switched to light mode',
        'Theme switched to dark mode',
        'Theme switched to light mode',
      ]);
    });

    it.each(['light', 'dark'] as const)('under "%s" are ignored', (preference) => {
      const { theme, scheme, isDark, log } = start({ 'theme-preference': preference });
      log.mockClear();
      scheme.switchTo(preference === 'light');
      expect(isDark()).toBe(preference === 'dark');
      expect(theme.effectiveTheme()).toBe(preference);
      expect(log).not.toHaveBeenCalled();
    });

    it('choosing "system" later applies the scheme in force at that moment', () => {
      const { theme, scheme, isDark } = start({ 'theme-preference': 'light' });
      scheme.switchTo(true);
      expect(isDark()).toBe(false);
      theme.setTheme('system');
      expect(isDark()).toBe(true);
    });
  });

  describe('setTheme', () => {
    it('with the preference in force does nothing: no log line, no write', () => {
      const { theme, store, log } = start({ 'theme-preference': 'dark' });
      log.mockClear();
      theme.setTheme('dark');
      expect(log).not.toHaveBeenCalled();
      expect(store.writes).toHaveLength(1);
    });

    it('stores the preference, not the effective theme, and switches the class', () => {
      const { theme, store, isDark, messages, log } = start({ 'theme-preference': 'light' });
      log.mockClear();
      theme.setTheme('dark');
      expect(isDark()).toBe(true);
      theme.setTheme('system');
      expect(isDark()).toBe(false);
      expect(store.writes.map(([, value]) => value)).toEqual(['light', 'dark', 'system']);
      expect(messages()).toEqual(['Theme switched to dark mode', 'Theme switched to light mode']);
    });
  });

  it('stops listening to the system when destroyed', () => {
    const { scheme } = start({});
    expect(scheme.listenerCount).toBe(1);
    TestBed.resetTestingModule();
    expect(scheme.listenerCount).toBe(0);
  });
});
