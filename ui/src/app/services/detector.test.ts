import { TestBed } from '@angular/core/testing';
import { FakeDetectorBackend, MemoryStore } from '../../testing/fakes';
import { QUELT_BRIDGE } from './bridge';
import { DetectorService } from './detector';
import { PREFERENCE_STORE } from './preferences';

function setup(stored: Record<string, string> = {}) {
  const backend = new FakeDetectorBackend();
  const log = vi.spyOn(console, 'log').mockImplementation(() => {});
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  TestBed.configureTestingModule({
    providers: [
      { provide: QUELT_BRIDGE, useValue: backend },
      { provide: PREFERENCE_STORE, useValue: new MemoryStore(stored) },
    ],
  });
  const messages = (spy: typeof log) => spy.mock.calls.map((call) => String(call[0]));
  return {
    backend,
    log,
    error,
    logged: () => messages(log),
    errors: () => error.mock.calls,
    create: () => TestBed.inject(DetectorService),
  };
}

function record<T>(source: { subscribe(next: (value: T) => void): unknown }): T[] {
  const values: T[] = [];
  source.subscribe((value) => values.push(value));
  return values;
}

const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms);

describe('DetectorService', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    TestBed.resetTestingModule();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  describe('status poll', () => {
    it('asks at creation and every 2 s, and stops with the service', async () => {
      const { backend, create } = setup();
      create();
      await tick(0);
      expect(backend.count('get_detector_status')).toBe(1);
      await tick(6000);
      expect(backend.count('get_detector_status')).toBe(4);
      TestBed.resetTestingModule();
      await tick(10_000);
      expect(backend.count('get_detector_status')).toBe(4);
    });

    it('follows the back end and drops readiness when it no longer runs', async () => {
      const { backend, create } = setup();
      const detector = create();
      const running = record(detector.isRunning$);
      const ready = record(detector.isReady$);
      backend.running = true;
      backend.ready = true;
      await tick(2000);
      backend.running = false;
      await tick(2000);
      expect(running).toEqual([false, true, false]);
      expect(ready).toEqual([false, true, false]);
      // Readiness is only asked while the detector runs.
      expect(backend.count('get_detector_ready')).toBe(1);
    });

    it('leaves both values alone and logs when a question fails', async () => {
      const { backend, create, errors } = setup();
      backend.running = true;
      backend.ready = true;
      const detector = create();
      await tick(0);
      backend.running = false;
      backend.failures.set('get_detector_status', 'bridge down');
      await tick(2000);
      backend.failures.clear();
      backend.running = true;
      backend.failures.set('get_detector_ready', 'ready down');
      await tick(2000);
      expect([detector.isRunning, detector.isReady]).toEqual([true, true]);
      expect(errors()).toEqual([
        ['Failed to check detector status:', 'bridge down'],
        ['Failed to check detector status:', 'ready down'],
      ]);
    });
  });

  it('observables give the current value at once and afterwards only changes', async () => {
    const { backend, create } = setup();
    backend.running = true;
    const detector = create();
    await tick(0);
    const late = record(detector.isRunning$);
    await tick(4000); // two more "true" answers
    await detector.stopDetector();
    expect(late).toEqual([true, false]);
  });

  describe('startDetector', () => {
    it.each<[string, Record<string, string>, { alert: string; volume: number }]>([
      ['nothing stored', {}, { alert: 'beep-warning.mp3', volume: 75 }],
      [
        'chosen alert and volume',
        { selectedAlert: 'gentle-chime.mp3', alertVolume: '40' },
        { alert: 'gentle-chime.mp3', volume: 40 },
      ],
      [
        'silent mode keeps the volume',
        { silentMode: 'true', selectedAlert: 'soft-bell.mp3', alertVolume: '80%' },
        { alert: 'silent', volume: 80 },
      ],
      [
        'volume without a number',
        { alertVolume: 'abc' },
        { alert: 'beep-warning.mp3', volume: 75 },
      ],
      ['volume out of range', { alertVolume: '150' }, { alert: 'beep-warning.mp3', volume: 100 }],
    ])('passes the stored alert and volume: %s', async (_case, stored, args) => {
      const { backend, create } = setup(stored);
      await create().startDetector();
      expect(backend.calls.find((call) => call.name === 'start_detector')?.args).toEqual(args);
    });

    it('marks the detector running, logs the answer and polls until ready', async () => {
      const { backend, create, logged } = setup();
      const detector = create();
      await tick(0);
      await detector.startDetector();
      expect(detector.isRunning).toBe(true);
      expect(logged()).toContain('Detector started');
      backend.failures.set('get_detector_status', 'keep the status poll out of the way');
      await tick(2500);
      expect(detector.isReady).toBe(false);
      backend.ready = true;
      await tick(1000);
      expect(detector.isReady).toBe(true);
      expect(logged()).toContain('Detector is ready!');
      const asked = backend.count('get_detector_ready');
      await tick(5000);
      expect(backend.count('get_detector_ready')).toBe(asked);
    });

    it('on failure rejects with the back end text and leaves the running state as it was', async () => {
      const { backend, create, errors } = setup();
      backend.running = true;
      const detector = create();
      await tick(0);
      backend.ready = true;
      await tick(2000);
      expect(detector.isReady).toBe(true);
      backend.failures.set('start_detector', 'Detector is already running');
      await expect(detector.startDetector()).rejects.toBe('Detector is already running');
      expect(detector.isRunning).toBe(true);
      expect(detector.isReady).toBe(false);
      expect(errors()).toContainEqual(['Failed to start detector:', 'Detector is already running']);
    });
  });

  describe('readiness poll', () => {
    function startedWithoutStatusPoll() {
      const context = setup();
      const detector = context.create();
      // A failing status poll changes nothing, so only the readiness poll asks get_detector_ready.
      context.backend.failures.set('get_detector_status', 'not now');
      return { ...context, detector };
    }

    it('asks 30 times one second apart, then gives up', async () => {
      const { backend, detector, logged } = startedWithoutStatusPoll();
      await detector.startDetector();
      expect(backend.count('get_detector_ready')).toBe(1);
      await tick(1000);
      expect(backend.count('get_detector_ready')).toBe(2);
      await tick(28_000);
      expect(backend.count('get_detector_ready')).toBe(30);
      expect(logged()).toContain('Stopped polling for ready state');
      await tick(10_000);
      expect(backend.count('get_detector_ready')).toBe(30);
    });

    it('stops after the first attempt that finds the detector stopped', async () => {
      const { backend, detector, logged } = startedWithoutStatusPoll();
      await detector.startDetector();
      await tick(1000);
      await detector.stopDetector();
      await tick(1000);
      expect(backend.count('get_detector_ready')).toBe(3);
      expect(logged()).toContain('Stopped polling for ready state');
      await tick(5000);
      expect(backend.count('get_detector_ready')).toBe(3);
    });

    it('stops at the first failed question without another attempt', async () => {
      const { backend, detector, errors } = startedWithoutStatusPoll();
      backend.failures.set('get_detector_ready', 'lost');
      await detector.startDetector();
      await tick(5000);
      expect(backend.count('get_detector_ready')).toBe(1);
      expect(errors()).toContainEqual(['Error polling ready state:', 'lost']);
    });
  });

  describe('stopDetector', () => {
    it('is not undone by a status answer asked for before it', async () => {
      const { backend, create } = setup();
      backend.running = true;
      backend.ready = true;
      const detector = create();
      await tick(0);
      expect(detector.isRunning).toBe(true);
      // The next readiness answer is held back until the stop has been done.
      let release = () => {};
      const held = new Promise<void>((resolve) => (release = resolve));
      const invoke = backend.invoke.bind(backend);
      backend.invoke = async (name, args) => {
        const answer = await invoke(name, args);
        if (name === 'get_detector_ready') await held;
        return answer;
      };
      const check = detector.checkStatus();
      await tick(0);
      await detector.stopDetector();
      release();
      await check;
      expect(detector.isRunning).toBe(false);
      expect(detector.isReady).toBe(false);
    });

    it('marks the detector stopped and not ready', async () => {
      const { backend, create } = setup();
      backend.running = true;
      backend.ready = true;
      const detector = create();
      await tick(0);
      await detector.stopDetector();
      expect([detector.isRunning, detector.isReady]).toEqual([false, false]);
    });

    it('on failure rejects with the back end text and changes nothing', async () => {
      const { backend, create, errors } = setup();
      backend.running = true;
      backend.ready = true;
      const detector = create();
      await tick(0);
      backend.failures.set('stop_detector', 'Detector is not running');
      await expect(detector.stopDetector()).rejects.toBe('Detector is not running');
      expect([detector.isRunning, detector.isReady]).toEqual([true, true]);
      expect(errors()).toContainEqual(['Failed to stop detector:', 'Detector is not running']);
    });
  });

  it('getLogs rejects with the back end text and logs it', async () => {
    const { backend, create, errors } = setup();
    backend.failures.set('read_log_file', 'Failed to read log file: denied');
    await expect(create().getLogs()).rejects.toBe('Failed to read log file: denied');
    expect(errors()).toContainEqual([
      'Failed to get detector logs:',
      'Failed to read log file: denied',
    ]);
  });

  describe('onDetection', () => {
    const line = (n: number) => `2025-03-04 10:00:0${n} Nail biting detected`;

    async function running(log = '') {
      const context = setup();
      context.backend.running = true;
      context.backend.log = log;
      const detector = context.create();
      await tick(0);
      return { ...context, detector };
    }

    it('calls back once for several new lines and not for a line identical to the last', async () => {
      const { backend, detector, logged } = await running(`# header\n${line(1)}\n`);
      const callback = vi.fn();
      detector.onDetection(callback);
      await tick(0);
      expect(logged()).toContain('[DetectorService] Initialized with last entry:');
      await tick(3000);
      expect(callback).not.toHaveBeenCalled();
      backend.log += `${line(2)}\n${line(3)}\n`;
      await tick(3000);
      expect(callback).toHaveBeenCalledTimes(1);
      backend.log += `${line(3)}\n`;
      await tick(6000);
      expect(callback).toHaveBeenCalledTimes(1);
      backend.log += `${line(4)}\n`;
      await tick(3000);
      expect(callback).toHaveBeenCalledTimes(2);
    });

    it('starts fresh from a header-only log and reports the first detection', async () => {
      const { backend, detector, logged } = await running('# header\n# cleared\n');
      const callback = vi.fn();
      detector.onDetection(callback);
      await tick(3000);
      expect(logged()).toContain('[DetectorService] No logs found, starting fresh');
      expect(callback).not.toHaveBeenCalled();
      backend.log += `${line(1)}\n`;
      await tick(3000);
      expect(callback).toHaveBeenCalledTimes(1);
    });

    it('calls every listener for the same detection', async () => {
      const { backend, detector } = await running();
      const first = vi.fn();
      const second = vi.fn();
      detector.onDetection(first);
      detector.onDetection(second);
      await tick(0);
      backend.log = `${line(1)}\n`;
      await tick(3000);
      expect([first.mock.calls.length, second.mock.calls.length]).toEqual([1, 1]);
    });

    it('does not read the log while the detector is stopped, and reports what came meanwhile once', async () => {
      const { backend, detector } = await running();
      const callback = vi.fn();
      detector.onDetection(callback);
      await tick(0);
      await detector.stopDetector();
      const reads = () => backend.count('read_log_file') + backend.count('read_log_since');
      const before = reads();
      backend.log = `${line(1)}\n${line(2)}\n`;
      await tick(3000); // the status poll keeps reporting "stopped"
      expect(reads()).toBe(before);
      await detector.startDetector();
      await tick(3000);
      expect(callback).toHaveBeenCalledTimes(1);
    });

    it('never starts its timer when cancelled before initialisation finished', async () => {
      const { backend, detector } = await running();
      let release!: () => void;
      const gate = new Promise<void>((resolve) => (release = resolve));
      const invoke = backend.invoke.bind(backend);
      vi.spyOn(backend, 'invoke').mockImplementation(async (name, args) => {
        if (name === 'read_log_file') await gate;
        return invoke(name, args);
      });
      const callback = vi.fn();
      const cancel = detector.onDetection(callback);
      cancel();
      release();
      backend.log = `${line(1)}\n`;
      await tick(10_000);
      expect(backend.count('read_log_file')).toBe(1);
      expect(callback).not.toHaveBeenCalled();
    });

    it('runs no callback after cancellation', async () => {
      const { backend, detector } = await running();
      const callback = vi.fn();
      const cancel = detector.onDetection(callback);
      await tick(0);
      cancel();
      backend.log = `${line(1)}\n`;
      await tick(9000);
      expect(callback).not.toHaveBeenCalled();
    });

    it('logs a failed read and keeps checking', async () => {
      const { backend, detector, errors } = await running();
      const callback = vi.fn();
      detector.onDetection(callback);
      await tick(0);
      backend.failures.set('read_log_since', 'Failed to read log file: busy');
      await tick(3000);
      expect(errors()).toContainEqual([
        '[DetectorService] Error checking logs:',
        'Failed to read log file: busy',
      ]);
      backend.failures.clear();
      backend.log = `${line(1)}\n`;
      await tick(3000);
      expect(callback).toHaveBeenCalledTimes(1);
    });

    it('goes on from an empty last entry when the first read fails', async () => {
      const { backend, detector, errors } = await running(`${line(1)}\n`);
      backend.failures.set('read_log_file', 'nope');
      const callback = vi.fn();
      detector.onDetection(callback);
      await tick(0);
      expect(errors()).toContainEqual(['[DetectorService] Error initializing last entry:', 'nope']);
      backend.failures.clear();
      await tick(3000);
      // The line that was already there counts as new: nothing was seen before it.
      expect(callback).toHaveBeenCalledTimes(1);
    });
  });
});
