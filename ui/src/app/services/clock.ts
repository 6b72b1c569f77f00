import { InjectionToken } from '@angular/core';

/** The clock the interface measures against; tests hand in a fixed one. */
export const NOW = new InjectionToken<() => Date>('NOW', {
  providedIn: 'root',
  factory: () => () => new Date(),
});
