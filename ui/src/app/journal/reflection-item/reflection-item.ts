import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';
import { ChevronRight, LucideAngularModule } from 'lucide-angular';
import { clockTime, notePreview, shortDate } from '../format';
import { JournalEntry, getMoodEmoji } from '../journal-entry';

/** One past reflection in the list; opens its details on click, Enter or Space. */
@Component({
  selector: 'app-reflection-item',
  imports: [LucideAngularModule],
  template: `
    <div
      class="item list-item"
      role="button"
      tabindex="0"
      [attr.aria-label]="'View reflection from ' + date()"
      [attr.data-mood]="entry().mood"
      (click)="itemClicked.emit(entry())"
      (keydown.enter)="activate($event)"
      (keydown.space)="activate($event)"
    >
      <span class="emoji" aria-hidden="true">{{ emoji() }}</span>
      <div class="body">
        <p class="when">
          <span class="date">{{ date() }}</span>
          <span class="time">{{ time() }}</span>
        </p>
        @if (entry().tags.length > 0) {
          <div class="tags">
            @for (tag of entry().tags; track $index) {
              <span class="tag">{{ tag }}</span>
            }
          </div>
        }
        @if (entry().note) {
          <p class="note" data-testid="note-preview">{{ preview() }}</p>
        }
      </div>
      <lucide-icon class="chevron" [img]="icons.ChevronRight" [size]="18" aria-hidden="true" />
    </div>
  `,
  styleUrls: ['../mood-colours.css', './reflection-item.css'],
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class ReflectionItem {
  readonly entry = input.required<JournalEntry>();
  readonly itemClicked = output<JournalEntry>();

  protected readonly icons = { ChevronRight };
  protected readonly emoji = computed(() => getMoodEmoji(this.entry().mood));
  protected readonly date = computed(() => shortDate(this.entry().date));
  protected readonly time = computed(() => clockTime(this.entry().date));
  protected readonly preview = computed(() => notePreview(this.entry().note ?? ''));

  protected activate(event: Event): void {
    // Space would otherwise scroll the page.
    event.preventDefault();
    this.itemClicked.emit(this.entry());
  }
}
