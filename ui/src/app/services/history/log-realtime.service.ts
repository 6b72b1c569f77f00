import { DestroyRef, Injectable, inject } from '@angular/core';
import { BehaviorSubject, Observable } from 'rxjs';
import { DashboardService } from './dashboard.service';
import { History } from './compact-history';

/**
 * Polls the detection log every 3 s once a history page has been shown, and publishes the history
 * only when the log's signature changed, so pages do not recompute for an unchanged log.
 */
@Injectable({ providedIn: 'root' })
export class LogRealtimeService {
  readonly refreshIntervalMs = 3000;

  private readonly dashboardService = inject(DashboardService);
  private readonly entries = new BehaviorSubject<History>(History.EMPTY);
  private timer: ReturnType<typeof setInterval> | undefined;
  private refreshing = false;
  private started = false;

  /** The current history at once, then every published one. */
  readonly logEntries$: Observable<History> = this.entries.asObservable();

  constructor() {
    inject(DestroyRef).onDestroy(() => {
      this.stop();
      this.entries.complete();
    });
  }

  get isRefreshing(): boolean {
    return this.refreshing;
  }

  get isStarted(): boolean {
    return this.started;
  }

  /** Loads and publishes once, then polls. A second call returns at once, even mid-load. */
  async start(): Promise<void> {
    if (this.started) return;
    this.started = true;
    await this.dashboardService.loadLogData();
    this.entries.next(this.dashboardService.getHistory());
    // stop() during the first load cancels the polling it would have started.
    if (!this.started || this.timer !== undefined) return;
    this.timer = setInterval(() => void this.refresh(), this.refreshIntervalMs);
  }

  stop(): void {
    clearInterval(this.timer);
    this.timer = undefined;
    this.started = false;
  }

  private async refresh(): Promise<void> {
    // A tick during an outstanding poll is skipped, not queued.
    if (this.refreshing) return;
    this.refreshing = true;
    try {
      if (await this.dashboardService.refreshLogDataIfChanged()) {
        this.entries.next(this.dashboardService.getHistory());
      }
    } catch (error) {
      console.error('Error refreshing log data:', error);
    } finally {
      this.refreshing = false;
    }
  }
}
