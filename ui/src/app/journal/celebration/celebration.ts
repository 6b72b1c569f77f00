import { Injectable, InjectionToken, inject } from '@angular/core';
import type { Options as ConfettiOptions } from 'canvas-confetti';
import { BannerService } from '../banner/banner';

export type ConfettiLauncher = (options: ConfettiOptions) => unknown;

/**
 * Loads the confetti animation. A separate chunk, fetched only once something that can celebrate
 * is shown; unit tests hand in a recorder.
 */
export const CONFETTI = new InjectionToken<() => Promise<ConfettiLauncher>>('CONFETTI', {
  providedIn: 'root',
  factory: () => () => import('canvas-confetti').then((module) => module.default),
});

export const CELEBRATION_CONFETTI: ConfettiOptions = {
  particleCount: 30,
  spread: 50,
  origin: { x: 0.5, y: 0.6 },
  colors: ['#f48ca6', '#93c5fd', '#a7f3d0'],
  startVelocity: 20,
  gravity: 1,
  scalar: 0.7,
  ticks: 80,
  disableForReducedMotion: true,
};

export const CELEBRATION_MESSAGE = 'Reflection saved \u2728';
export const CELEBRATION_BANNER_MS = 2500;

/** The burst of confetti and the "Reflection saved" banner after a new reflection. */
@Injectable({ providedIn: 'root' })
export class CelebrationService {
  private readonly loadConfetti = inject(CONFETTI);
  private readonly banner = inject(BannerService);
  private launcher: Promise<ConfettiLauncher | null> | null = null;

  /** Starts fetching the animation so that the burst is not late the first time. */
  prepare(): void {
    this.launcher ??= this.loadConfetti().catch((error) => {
      // The banner still says it; only the decoration is missing.
      console.warn('Confetti unavailable:', error);
      return null;
    });
  }

  celebrate(): void {
    this.prepare();
    this.banner.show({
      message: CELEBRATION_MESSAGE,
      durationMs: CELEBRATION_BANNER_MS,
      slide: true,
    });
    void this.launcher!.then((launch) => launch?.(CELEBRATION_CONFETTI));
  }
}
