import { ChangeDetectionStrategy, Component, InjectionToken, inject } from '@angular/core';
import { ExternalLink, LucideAngularModule } from 'lucide-angular';
import { PageLayout } from '../../shell/page-layout/page-layout';
import { WeeklyInsights } from '../insights/weekly-insights';
import { Detection } from './detection/detection';

/** The web view's user-agent text; tests hand in another. */
export const USER_AGENT = new InjectionToken<string>('USER_AGENT', {
  providedIn: 'root',
  factory: () => (typeof navigator !== 'undefined' ? navigator.userAgent : ''),
});

@Component({
  selector: 'app-home',
  imports: [PageLayout, Detection, WeeklyInsights, LucideAngularModule],
  templateUrl: './home.html',
  styleUrl: './home.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class Home {
  /** The detector and the preview share the camera, which Windows only allows when told to. */
  protected readonly isWindowsPlatform = inject(USER_AGENT).toLowerCase().includes('windows');
  protected readonly ExternalLink = ExternalLink;
}
