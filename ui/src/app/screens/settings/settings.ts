import { ChangeDetectionStrategy, Component } from '@angular/core';
import { PageLayout } from '../../shell/page-layout/page-layout';

// Placeholder until the screen itself is built: only the frame, so navigation works.
@Component({
  selector: 'app-settings',
  imports: [PageLayout],
  template: `<app-page-layout title="Settings" subtitle="Configure your application settings." />`,
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class Settings {}
