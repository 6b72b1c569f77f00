import { DestroyRef, Injectable, inject } from '@angular/core';
import { BehaviorSubject, Observable, Subject, distinctUntilChanged } from 'rxjs';
import { BridgeService } from './bridge';
import { LatestEntry, parseLogEntries } from './history/log-parser';
import { LogTailService } from './history/log-tail';
import { PREFERENCE_STORE, readAlertVolume, readDetectorAlert, readHoldMs } from './preferences';

const STATUS_INTERVAL_MS = 2000;
const READY_POLL_INTERVAL_MS = 1000;
const READY_POLL_MAX_ATTEMPTS = 30;
const DETECTION_CHECK_INTERVAL_MS = 3000;
/** Gives the stopped detector time to release the camera before a restart. */
const RESTART_DELAY_MS = 500;

/**
 * The one place that starts and stops the detector, follows whether it runs and is ready, and
 * tells listeners about new detections by watching the detection log. It never shows anything:
 * failures are logged and start/stop failures are passed on to the caller.
 */
@Injectable({ providedIn: 'root' })
export class DetectorService {
  private readonly bridge = inject(BridgeService);
  private readonly store = inject(PREFERENCE_STORE);
  private readonly logTail = inject(LogTailService);
  private readonly latestEntry = new LatestEntry();
  private logTailConnected = false;

  private readonly running = new BehaviorSubject(false);
  private readonly ready = new BehaviorSubject(false);

  /** Whether the detector process runs, as last reported or assumed. */
  readonly isRunning$: Observable<boolean> = this.running.pipe(distinctUntilChanged());
  /** Whether the detector reported readiness, as last reported. */
  readonly isReady$: Observable<boolean> = this.ready.pipe(distinctUntilChanged());

  private readonly ended = new Subject<string>();
  /**
   * Why a detector that was running ended by itself, as the back end tells it: the detector's own
   * "Detector error: …" line, or its exit status when it gave none. Once per such end.
   */
  readonly ended$: Observable<string> = this.ended.asObservable();

  private readonly statusCheckInterval: ReturnType<typeof setInterval>;
  /** A stop asked for is under way: the end it brings is no surprise. */
  private stopping = false;
  /** Counts the starts and stops done: a status answer asked for before one of them is stale. */
  private changes = 0;

  constructor() {
    void this.checkStatus();
    this.statusCheckInterval = setInterval(() => void this.checkStatus(), STATUS_INTERVAL_MS);
    inject(DestroyRef).onDestroy(() => clearInterval(this.statusCheckInterval));
  }

  get isRunning(): boolean {
    return this.running.value;
  }

  get isReady(): boolean {
    return this.ready.value;
  }

  /** Asks the back end whether the detector runs and is ready; failures are only logged. */
  async checkStatus(): Promise<void> {
    const asked = this.changes;
    try {
      const isRunning = await this.bridge.invoke<boolean>('get_detector_status');
      const isReady = isRunning ? await this.bridge.invoke<boolean>('get_detector_ready') : false;
      // A start or stop done meanwhile set the state itself; this older answer would undo it.
      if (asked !== this.changes) return;
      const endedByItself = this.running.value && !isRunning && !this.stopping;
      // Both answers or neither: a failed readiness question leaves the running state alone too.
      this.running.next(isRunning);
      this.ready.next(isReady);
      if (endedByItself) void this.tellWhyItEnded();
    } catch (error) {
      console.error('Failed to check detector status:', error);
    }
  }

  async startDetector(): Promise<void> {
    this.ready.next(false);
    const alert = readDetectorAlert(this.store);
    const volume = readAlertVolume(this.store);
    // Only a chosen hold is passed on; without one the detector keeps its own.
    const holdMs = readHoldMs(this.store);
    const args = holdMs === null ? { alert, volume } : { alert, volume, hold_ms: holdMs };
    try {
      const answer = await this.bridge.invoke<string>('start_detector', args);
      console.log(answer);
    } catch (error) {
      console.error('Failed to start detector:', error);
      throw error;
    }
    this.changes++;
    this.running.next(true);
    void this.pollReadyState();
  }

  async stopDetector(): Promise<void> {
    this.stopping = true;
    try {
      const answer = await this.bridge.invoke<string>('stop_detector');
      console.log(answer);
    } catch (error) {
      console.error('Failed to stop detector:', error);
      throw error;
    } finally {
      this.stopping = false;
    }
    this.changes++;
    this.running.next(false);
    this.ready.next(false);
  }

  /** Stops a running detector and starts it again with the stored choices; nothing when stopped. */
  async restartDetector(): Promise<void> {
    if (!this.running.value) return;
    await this.stopDetector();
    await delay(RESTART_DELAY_MS);
    await this.startDetector();
  }

  /** The detection log's entries, oldest first. */
  async getLogs(): Promise<string[]> {
    try {
      return parseLogEntries(await this.bridge.invoke<string>('read_log_file'));
    } catch (error) {
      console.error('Failed to get detector logs:', error);
      throw error;
    }
  }

  /**
   * The detection log's entry count and last entry (as `getLogs` would give them), brought up to
   * date through the shared log poller: only what was appended since the last poll is read.
   */
  async readLatestEntry(): Promise<{ count: number; latest: string | undefined }> {
    if (!this.logTailConnected) {
      this.logTail.connect({
        apply: (update) =>
          update.kind === 'whole'
            ? this.latestEntry.whole(update.text)
            : this.latestEntry.append(update.text),
      });
      this.logTailConnected = true;
    }
    try {
      await this.logTail.poll();
    } catch (error) {
      console.error('Failed to get detector logs:', error);
      throw error;
    }
    return { count: this.latestEntry.count, latest: this.latestEntry.latest };
  }

  /**
   * Calls `callback` once whenever the detection log's last entry changes while the detector
   * runs, with that entry. Several lines between two checks make one call. Returns the function
   * that cancels.
   */
  onDetection(callback: (latest: string) => void): () => void {
    console.log('[DetectorService] Setting up detection listener');
    const listener = new DetectionListener(this, callback);
    void listener.start();
    return () => listener.cancel();
  }

  private async tellWhyItEnded(): Promise<void> {
    try {
      const reason = await this.bridge.invoke<string | null>('get_detector_exit');
      // A start since then has a reason of its own to come, or none.
      if (reason && !this.running.value) this.ended.next(reason);
    } catch (error) {
      console.error('Failed to ask why the detector ended:', error);
    }
  }

  private async pollReadyState(): Promise<void> {
    let attempts = 0;
    while (true) {
      attempts++;
      let isReady: boolean;
      try {
        isReady = await this.bridge.invoke<boolean>('get_detector_ready');
      } catch (error) {
        console.error('Error polling ready state:', error);
        return;
      }
      if (isReady) {
        console.log('Detector is ready!');
        this.ready.next(true);
        return;
      }
      if (!this.running.value || attempts >= READY_POLL_MAX_ATTEMPTS) {
        console.log('Stopped polling for ready state');
        return;
      }
      await delay(READY_POLL_INTERVAL_MS);
    }
  }
}

class DetectionListener {
  private lastProcessedLogEntry = '';
  private timer: ReturnType<typeof setInterval> | undefined;
  private cancelled = false;

  constructor(
    private readonly detector: DetectorService,
    private readonly callback: (latest: string) => void,
  ) {}

  async start(): Promise<void> {
    console.log('[DetectorService] Starting initialization at', new Date().toISOString());
    try {
      const { count, latest } = await this.detector.readLatestEntry();
      console.log('[DetectorService] Got', count, 'log entries');
      if (latest !== undefined) {
        this.lastProcessedLogEntry = latest;
        console.log('[DetectorService] Initialized with last entry:', this.lastProcessedLogEntry);
      } else {
        console.log('[DetectorService] No logs found, starting fresh');
      }
    } catch (error) {
      console.error('[DetectorService] Error initializing last entry:', error);
    }
    console.log('[DetectorService] Starting interval checks at', new Date().toISOString());
    if (this.cancelled) return;
    this.timer = setInterval(() => void this.check(), DETECTION_CHECK_INTERVAL_MS);
  }

  cancel(): void {
    this.cancelled = true;
    clearInterval(this.timer);
  }

  private async check(): Promise<void> {
    // The log is only read while a detector runs; lines written meanwhile surface at the first
    // check after the next start.
    if (!this.detector.isRunning) return;
    let last: string | undefined;
    try {
      last = (await this.detector.readLatestEntry()).latest;
    } catch (error) {
      console.error('[DetectorService] Error checking logs:', error);
      return;
    }
    console.log('[DetectorService] Interval check at', new Date().toISOString());
    console.log('[DetectorService] Last log:', last);
    console.log('[DetectorService] Last processed:', this.lastProcessedLogEntry);
    if (this.cancelled || last === undefined || last === this.lastProcessedLogEntry) return;
    console.log('[DetectorService] NEW detection found at', new Date().toISOString());
    this.lastProcessedLogEntry = last;
    this.callback(last);
  }
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
