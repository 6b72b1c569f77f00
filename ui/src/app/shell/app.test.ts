import { TestBed } from '@angular/core/testing';
import { provideRouter } from '@angular/router';
import { MemoryStore } from '../../testing/fakes';
import { QUELT_BRIDGE, RawBridge } from '../services/bridge';
import { PREFERENCE_STORE } from '../services/preferences';
import { DARK_SCHEME_QUERY } from '../services/theme';
import { App } from './app';
import { routes } from './app.routes';
import { RELEASE_BUILD } from './build';

function createRoot(isRelease: boolean) {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const invoke = vi.fn<RawBridge['invoke']>(async () => false);
  const store = new MemoryStore();
  TestBed.configureTestingModule({
    providers: [
      provideRouter(routes),
      { provide: RELEASE_BUILD, useValue: isRelease },
      { provide: QUELT_BRIDGE, useValue: { invoke } },
      { provide: PREFERENCE_STORE, useValue: store },
      { provide: DARK_SCHEME_QUERY, useValue: null },
    ],
  });
  const fixture = TestBed.createComponent(App);
  fixture.detectChanges();
  return { fixture, invoke, store };
}

/** Whether a right click somewhere in the page would be cancelled. */
function contextMenuCancelled(): boolean {
  return !document.body.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
}

describe('root view', () => {
  afterEach(() => vi.restoreAllMocks());

  it('in a release build cancels the context menu, and stops when destroyed', () => {
    const { fixture } = createRoot(true);
    expect(contextMenuCancelled()).toBe(true);
    fixture.destroy();
    expect(contextMenuCancelled()).toBe(false);
  });

  it('in a development build leaves the context menu alone', () => {
    createRoot(false);
    expect(contextMenuCancelled()).toBe(false);
  });

  it('starts the theme and detector services with the page', () => {
    const { invoke, store } = createRoot(true);
    expect(store.getItem('theme-preference')).toBe('system');
    expect(invoke).toHaveBeenCalledWith('get_detector_status', {});
  });

  it('lists the four entries in order, each with an icon and a link to its screen', () => {
    const { fixture } = createRoot(true);
    const links: HTMLAnchorElement[] = Array.from(fixture.nativeElement.querySelectorAll('nav a'));
    expect(links.map((link) => [link.textContent!.trim(), link.getAttribute('href')])).toEqual([
      ['Home', '/home'],
      ['Dashboard', '/dashboard'],
      ['Journal', '/journal'],
      ['Settings', '/settings'],
    ]);
    expect(links.every((link) => link.querySelector('svg') !== null)).toBe(true);
    const logo: HTMLImageElement = fixture.nativeElement.querySelector('nav img');
    expect([logo.getAttribute('src'), logo.alt]).toEqual(['assets/logo.png', 'Logo']);
  });
});
