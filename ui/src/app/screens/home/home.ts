import { ChangeDetectionStrategy, Component } from '@angular/core';
import { PageLayout } from '../../shell/page-layout/page-layout';

// Placeholder until the screen itself is built: only the frame, so navigation works.
@Component({
  selector: 'app-home',
  imports: [PageLayout],
  template: `<app-page-layout title="Home" subtitle="Let's beat this habit, one day at a time!" />`,
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class Home {}
