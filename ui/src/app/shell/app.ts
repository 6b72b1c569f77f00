import {
  ChangeDetectionStrategy,
  Component,
  DOCUMENT,
  DestroyRef,
  OnInit,
  inject,
  signal,
} from '@angular/core';
import { RouterLink, RouterLinkActive, RouterOutlet } from '@angular/router';
import {
  BookOpen,
  ChartNoAxesColumn,
  House,
  LucideAngularModule,
  LucideIconData,
  Settings,
} from 'lucide-angular';
import { AutostartService } from '../services/autostart';
import { DetectorService } from '../services/detector';
import { NotificationService } from '../services/notification';
import { ThemeService } from '../services/theme';
import { RELEASE_BUILD } from './build';

interface NavEntry {
  label: string;
  icon: LucideIconData;
  path: string;
  exact: boolean;
}

/** The root view: the sidebar, the main area with the current screen, and the onboarding slot. */
@Component({
  selector: 'app-root',
  imports: [RouterOutlet, RouterLink, RouterLinkActive, LucideAngularModule],
  templateUrl: './app.html',
  styleUrl: './app.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class App implements OnInit {
  private readonly document = inject(DOCUMENT);
  private readonly destroyRef = inject(DestroyRef);
  private readonly isRelease = inject(RELEASE_BUILD);
  // Interface-wide services start with the root view and live as long as the page.
  protected readonly themeService = inject(ThemeService);
  protected readonly detectorService = inject(DetectorService);
  protected readonly notificationService = inject(NotificationService);
  protected readonly autostartService = inject(AutostartService);

  /** While true the whole row is hidden (not removed) and onboarding is shown instead. */
  protected readonly showWelcomeModal = signal(false);

  protected readonly navEntries: readonly NavEntry[] = [
    { label: 'Home', icon: House, path: '/home', exact: true },
    { label: 'Dashboard', icon: ChartNoAxesColumn, path: '/dashboard', exact: false },
    { label: 'Journal', icon: BookOpen, path: '/journal', exact: false },
    { label: 'Settings', icon: Settings, path: '/settings', exact: false },
  ];

  ngOnInit(): void {
    this.notifyOnDetection();
    if (this.isRelease) this.suppressContextMenu();
    // Not awaited: the first start goes on while the facility answers, and a failure is only logged.
    void this.autostartService.enableOnFirstLaunch();
  }

  private notifyOnDetection(): void {
    console.log('[AppComponent] Setting up detection listener for notifications');
    const removeListener = this.detectorService.onDetection(() => {
      console.log('[AppComponent] Detection callback triggered!');
      this.notificationService.showDetectionNotification();
    });
    this.destroyRef.onDestroy(removeListener);
  }

  private suppressContextMenu(): void {
    const cancel = (event: Event) => event.preventDefault();
    this.document.addEventListener('contextmenu', cancel);
    this.destroyRef.onDestroy(() => this.document.removeEventListener('contextmenu', cancel));
  }
}
