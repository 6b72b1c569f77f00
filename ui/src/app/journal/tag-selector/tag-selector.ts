import {
  ChangeDetectionStrategy,
  Component,
  effect,
  input,
  output,
  untracked,
} from '@angular/core';
import { Check, LucideAngularModule } from 'lucide-angular';

let nextId = 0;

/** Context tags as pills; the selection keeps the order in which tags were picked. */
@Component({
  selector: 'app-tag-selector',
  imports: [LucideAngularModule],
  template: `
    <p class="label" [id]="labelId">What's the context?</p>
    <div class="tags" role="group" [attr.aria-labelledby]="labelId">
      @for (tag of availableTags(); track tag) {
        <button
          type="button"
          class="tag"
          [class.selected]="selectedTags().includes(tag)"
          [attr.aria-pressed]="selectedTags().includes(tag)"
          [attr.data-testid]="'tag-' + tag"
          (click)="toggle(tag)"
        >
          {{ tag }}
        </button>
      }
    </div>
    @if (selectedTags().length > 0) {
      <p class="count" data-testid="tag-count">
        <lucide-icon [img]="icons.Check" [size]="14" aria-hidden="true" />
        {{ countText() }}
      </p>
    }
  `,
  styleUrl: './tag-selector.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class TagSelector {
  readonly availableTags = input<readonly string[]>([]);
  readonly selectedTags = input<readonly string[]>([]);
  readonly tagsChanged = output<string[]>();

  protected readonly icons = { Check };
  protected readonly labelId = `tag-selector-label-${nextId++}`;

  constructor() {
    // At the start and whenever the offer changes, a selection that is no longer offered goes.
    effect(() => {
      const available = this.availableTags();
      untracked(() => {
        const selected = this.selectedTags();
        const kept = selected.filter((tag) => available.includes(tag));
        if (kept.length !== selected.length) this.tagsChanged.emit(kept);
      });
    });
  }

  protected toggle(tag: string): void {
    const selected = this.selectedTags();
    this.tagsChanged.emit(
      selected.includes(tag) ? selected.filter((t) => t !== tag) : [...selected, tag],
    );
  }

  protected countText(): string {
    const count = this.selectedTags().length;
    return `${count} tag${count === 1 ? '' : 's'} selected`;
  }
}
