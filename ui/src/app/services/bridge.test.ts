import { TestBed } from '@angular/core/testing';
import { BRIDGE_ABSENT_ERROR, BridgeService, QUELT_BRIDGE, RawBridge } from './bridge';

function setup(raw: RawBridge | null): BridgeService {
  TestBed.configureTestingModule({ providers: [{ provide: QUELT_BRIDGE, useValue: raw }] });
  return TestBed.inject(BridgeService);
}

describe('BridgeService', () => {
  it('rejects every call with a clear text when the page has no bridge', async () => {
    const bridge = setup(null);
    expect(bridge.isPresent).toBe(false);
    await expect(bridge.invoke('get_detector_status')).rejects.toBe(BRIDGE_ABSENT_ERROR);
    await expect(bridge.invoke('greet', { name: 'x' })).rejects.toBe(BRIDGE_ABSENT_ERROR);
  });

  it('passes the command name and arguments through and resolves with the result', async () => {
    const invoke = vi.fn(async () => true);
    const bridge = setup({ invoke });
    expect(bridge.isPresent).toBe(true);
    await expect(bridge.invoke('start_detector', { alert: 'silent', volume: 75 })).resolves.toBe(
      true,
    );
    await bridge.invoke('stop_detector');
    expect(invoke.mock.calls).toEqual([
      ['start_detector', { alert: 'silent', volume: 75 }],
      ['stop_detector', {}],
    ]);
  });

  it('rejects with the back end text unchanged', async () => {
    const text = 'Failed to read log file: No such file or directory (os error 2)';
    const bridge = setup({ invoke: () => Promise.reject(text) });
    await expect(bridge.invoke('read_log_file')).rejects.toBe(text);
  });

  it('flattens a host that rejects with an Error object to its message', async () => {
    const bridge = setup({
      invoke: () => Promise.reject(new Error('Detector is already running')),
    });
    await expect(bridge.invoke('start_detector')).rejects.toBe('Detector is already running');
  });
});
