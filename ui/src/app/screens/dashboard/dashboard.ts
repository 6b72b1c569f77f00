import { ChangeDetectionStrategy, Component } from '@angular/core';
import { PageLayout } from '../../shell/page-layout/page-layout';

// Placeholder until the screen itself is built: only the frame, so navigation works.
@Component({
  selector: 'app-dashboard',
  imports: [PageLayout],
  template: `<app-page-layout title="Dashboard" subtitle="Track and analyze nailbite occurrences over time" />`,
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class Dashboard {}
