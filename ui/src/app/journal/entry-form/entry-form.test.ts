import { ComponentFixture, TestBed } from '@angular/core/testing';
import { CONFETTI } from '../celebration/celebration';
import { EntryDraft } from '../journal-entry';
import { JournalEntryForm } from './entry-form';

async function setup() {
  const bursts: unknown[] = [];
  TestBed.configureTestingModule({
    providers: [
      { provide: CONFETTI, useValue: async () => (options: unknown) => bursts.push(options) },
    ],
  });
  const fixture: ComponentFixture<JournalEntryForm> = TestBed.createComponent(JournalEntryForm);
  const drafts: EntryDraft[] = [];
  fixture.componentInstance.submitted.subscribe((draft) => drafts.push(draft));
  await fixture.whenStable();
  const element = fixture.nativeElement as HTMLElement;
  const byTestId = (id: string) => element.querySelector<HTMLElement>(`[data-testid="${id}"]`);
  const click = async (id: string) => {
    byTestId(id)!.click();
    await fixture.whenStable();
  };
  const type = async (text: string) => {
    const note = element.querySelector<HTMLTextAreaElement>('#note')!;
    note.value = text;
    note.dispatchEvent(new Event('input'));
    await fixture.whenStable();
  };
  const save = () => byTestId('save-reflection') as HTMLButtonElement;
  const pressed = (id: string) => byTestId(id)!.getAttribute('aria-pressed');
  return { fixture, element, drafts, bursts, byTestId, click, type, save, pressed };
}

afterEach(() => {
  document.querySelectorAll('.app-journal-banner').forEach((banner) => banner.remove());
  vi.useRealTimers();
});

describe('journal entry form', () => {
  it('starts without a mood: no tags, submit disabled, an empty note', async () => {
    const { element, save, byTestId } = await setup();
    expect(element.querySelector('app-mood-picker')!.textContent).toContain('How are you feeling?');
    const moods = Array.from(element.querySelectorAll('app-mood-picker button'));
    expect(moods.map((button) => button.getAttribute('aria-label'))).toEqual([
      'Angry',
      'Fearful',
      'Disgusted',
      'Sad',
      'Bad',
      'Surprised',
      'Happy',
    ]);
    expect(moods.every((button) => button.getAttribute('aria-pressed') === 'false')).toBe(true);
    expect(element.querySelector('app-tag-selector')).toBeNull();
    expect(save().disabled).toBe(true);
    expect(save().textContent!.trim()).toBe('Save Reflection');
    expect(byTestId('note-counter')!.textContent!.trim()).toBe('0/500 characters');
    const note = element.querySelector<HTMLTextAreaElement>('#note')!;
    expect([note.rows, note.maxLength, note.placeholder]).toEqual([3, 500, "What's on your mind?"]);
  });

  it('offers the tags of the chosen mood; another mood, or the same again, empties the selection', async () => {
    const { element, click, pressed, byTestId, save } = await setup();
    await click('mood-bad');
    expect(pressed('mood-bad')).toBe('true');
    expect(save().disabled).toBe(false);
    const tags = () =>
      Array.from(element.querySelectorAll('app-tag-selector button')).map((b) =>
        b.textContent!.trim(),
      );
    expect(tags()).toEqual(['Tired', 'Stressed', 'Busy', 'Bored']);
    await click('tag-Busy');
    expect(byTestId('tag-count')!.textContent!.trim()).toBe('1 tag selected');
    await click('tag-Tired');
    expect(byTestId('tag-count')!.textContent!.trim()).toBe('2 tags selected');
    expect(pressed('tag-Tired')).toBe('true');
    await click('tag-Busy');
    expect(byTestId('tag-count')!.textContent!.trim()).toBe('1 tag selected');
    await click('mood-bad');
    expect(byTestId('tag-count')).toBeNull();
    await click('tag-Stressed');
    await click('mood-sad');
    expect(byTestId('tag-count')).toBeNull();
    expect(tags()[0]).toBe('Lonely');
  });

  it('submits mood, tags in the order picked and the trimmed note, then waits in its saving state', async () => {
    const { drafts, click, type, save, byTestId } = await setup();
    await click('mood-happy');
    await click('tag-Proud');
    await click('tag-Content');
    await type('  calm evening  ');
    expect(byTestId('note-counter')!.textContent!.trim()).toBe('16/500 characters');
    await click('save-reflection');
    expect(drafts).toEqual([{ mood: 'happy', tags: ['Proud', 'Content'], note: 'calm evening' }]);
    expect(save().disabled).toBe(true);
    expect(save().textContent!.trim()).toBe('Saving...');
    await click('save-reflection');
    expect(drafts).toHaveLength(1);
  });

  it('sends no note for blanks', async () => {
    const { drafts, click, type } = await setup();
    await click('mood-sad');
    await type('   ');
    await click('save-reflection');
    expect(drafts).toEqual([{ mood: 'sad', tags: [], note: undefined }]);
  });

  it('after a failed save keeps everything for another try', async () => {
    const { fixture, drafts, click, type, save, pressed, element } = await setup();
    await click('mood-sad');
    await click('tag-Hurt');
    await type('again');
    await click('save-reflection');
    fixture.componentInstance.onSaveError();
    await fixture.whenStable();
    expect(save().disabled).toBe(false);
    expect(pressed('mood-sad')).toBe('true');
    expect(pressed('tag-Hurt')).toBe('true');
    expect(element.querySelector<HTMLTextAreaElement>('#note')!.value).toBe('again');
    await click('save-reflection');
    expect(drafts).toHaveLength(2);
  });

  it('after a successful save celebrates and starts over', async () => {
    const { fixture, bursts, click, type, save, element } = await setup();
    await click('mood-happy');
    await type('yes');
    await click('save-reflection');
    vi.useFakeTimers();
    fixture.componentInstance.onSaveSuccess();
    fixture.detectChanges();
    expect(save().disabled).toBe(true);
    expect(save().textContent!.trim()).toBe('Save Reflection');
    expect(element.querySelector('app-tag-selector')).toBeNull();
    expect(element.querySelector<HTMLTextAreaElement>('#note')!.value).toBe('');

    await vi.advanceTimersByTimeAsync(0);
    expect(bursts).toEqual([
      expect.objectContaining({
        particleCount: 30,
        spread: 50,
        origin: { x: 0.5, y: 0.6 },
        colors: ['#f48ca6', '#93c5fd', '#a7f3d0'],
        startVelocity: 20,
        gravity: 1,
        scalar: 0.7,
        ticks: 80,
      }),
    ]);
    const banner = () => document.querySelector('.app-journal-banner');
    expect(banner()!.textContent).toBe('Reflection saved \u2728');
    expect(banner()!.querySelector('svg')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(2699);
    expect(banner()).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(banner()).toBeNull();
  });
});
