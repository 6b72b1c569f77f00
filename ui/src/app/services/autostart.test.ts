import { TestBed } from '@angular/core/testing';
import { MemoryStore } from '../../testing/fakes';
import { AutostartService } from './autostart';
import { QUELT_BRIDGE } from './bridge';
import { PREFERENCE_STORE } from './preferences';

/** The launch-at-login facility: on or off, and the error each command fails with, if any. */
class FakeFacility {
  enabled = false;
  failures = new Map<string, string>();
  calls: string[] = [];

  readonly invoke = async (name: string): Promise<unknown> => {
    this.calls.push(name);
    const failure = this.failures.get(name);
    if (failure !== undefined) throw failure;
    switch (name) {
      case 'plugin:autostart|is_enabled':
        return this.enabled;
      case 'plugin:autostart|enable':
        this.enabled = true;
        return null;
      case 'plugin:autostart|disable':
        this.enabled = false;
        return null;
    }
    throw `Command ${name} not found`;
  };
}

function setup(store = new MemoryStore()) {
  const facility = new FakeFacility();
  const log = vi.spyOn(console, 'log').mockImplementation(() => {});
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  TestBed.configureTestingModule({
    providers: [
      { provide: QUELT_BRIDGE, useValue: facility },
      { provide: PREFERENCE_STORE, useValue: store },
    ],
  });
  return { facility, store, log, error, service: TestBed.inject(AutostartService) };
}

describe('AutostartService', () => {
  afterEach(() => {
    TestBed.resetTestingModule();
    vi.restoreAllMocks();
  });

  it('switches on and off, and reports the state', async () => {
    const { service, log } = setup();
    await expect(service.isEnabled()).resolves.toBe(false);
    await service.enable();
    await expect(service.isEnabled()).resolves.toBe(true);
    await service.disable();
    await expect(service.isEnabled()).resolves.toBe(false);
    expect(log.mock.calls).toEqual([
      ['Autostart enabled successfully'],
      ['Autostart disabled successfully'],
    ]);
  });

  it.each([
    ['enable', 'Failed to enable autostart:'],
    ['disable', 'Failed to disable autostart:'],
  ] as const)('%s passes a failure on to the caller and logs it', async (operation, message) => {
    const { service, facility, log, error } = setup();
    facility.failures.set(`plugin:autostart|${operation}`, 'Permission denied');
    await expect(service[operation]()).rejects.toBe('Permission denied');
    expect(error).toHaveBeenCalledWith(message, 'Permission denied');
    expect(log).not.toHaveBeenCalled();
  });

  it('answers false when the state cannot be read', async () => {
    const { service, facility, error } = setup();
    facility.enabled = true;
    facility.failures.set('plugin:autostart|is_enabled', 'no session');
    await expect(service.isEnabled()).resolves.toBe(false);
    expect(error).toHaveBeenCalledWith('Failed to check autostart status:', 'no session');
  });

  describe('first start', () => {
    it('a failure is only logged and retried at the next start; after success it is never repeated', async () => {
      const store = new MemoryStore();
      const first = setup(store);
      first.facility.failures.set(
        'plugin:autostart|enable',
        'Command plugin:autostart|enable not found',
      );
      await expect(first.service.enableOnFirstLaunch()).resolves.toBeUndefined();
      expect(store.getItem('hasEnabledAutostart')).toBeNull();
      expect(first.error).toHaveBeenCalledWith(
        'Failed to enable autostart on first launch:',
        'Command plugin:autostart|enable not found',
      );
      TestBed.resetTestingModule();

      const second = setup(store);
      await second.service.enableOnFirstLaunch();
      expect(second.facility.enabled).toBe(true);
      expect(store.writes).toEqual([['hasEnabledAutostart', 'true']]);
      expect(second.log).toHaveBeenCalledWith('Autostart enabled on first launch');
      // The user switches it off in Settings; later starts leave it off.
      await second.service.disable();
      TestBed.resetTestingModule();

      const third = setup(store);
      await third.service.enableOnFirstLaunch();
      expect(third.facility.calls).toEqual([]);
    });

    it.each<[string, string, number]>([
      ['any non-empty value counts as done', 'yes', 0],
      ['an empty value does not', '', 1],
    ])('%s', async (_case, stored, calls) => {
      const { service, facility } = setup(new MemoryStore({ hasEnabledAutostart: stored }));
      await service.enableOnFirstLaunch();
      expect(facility.calls).toHaveLength(calls);
    });
  });
});
