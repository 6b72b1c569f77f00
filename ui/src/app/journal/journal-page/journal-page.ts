import { ChangeDetectionStrategy, Component } from '@angular/core';
import { PageLayout } from '../../shell/page-layout/page-layout';

// Placeholder until the screen itself is built: only the frame, so navigation works.
@Component({
  selector: 'app-journal-page',
  imports: [PageLayout],
  template: `<app-page-layout
    title="Journal"
    subtitle="Track patterns, emotions, and context behind nail-biting"
  />`,
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class JournalPage {}
