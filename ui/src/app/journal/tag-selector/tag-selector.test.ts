import { TestBed } from '@angular/core/testing';
import { TagSelector } from './tag-selector';

async function setup(available: string[], selected: string[]) {
  const fixture = TestBed.createComponent(TagSelector);
  const emitted: string[][] = [];
  fixture.componentInstance.tagsChanged.subscribe((tags) => emitted.push(tags));
  fixture.componentRef.setInput('availableTags', available);
  fixture.componentRef.setInput('selectedTags', selected);
  await fixture.whenStable();
  return { fixture, emitted, element: fixture.nativeElement as HTMLElement };
}

describe('tag selector', () => {
  it('shows the tags in order as pills that report their pressed state', async () => {
    const { element } = await setup(['Tired', 'Stressed', 'Busy'], ['Busy']);
    expect(element.querySelector('.label')!.textContent).toBe("What's the context?");
    const pills = Array.from(element.querySelectorAll('button'));
    expect(pills.map((p) => [p.textContent!.trim(), p.getAttribute('aria-pressed')])).toEqual([
      ['Tired', 'false'],
      ['Stressed', 'false'],
      ['Busy', 'true'],
    ]);
  });

  it('appends a picked tag at the end and removes a picked one', async () => {
    const { element, emitted } = await setup(['Tired', 'Stressed', 'Busy'], ['Busy']);
    element.querySelector<HTMLElement>('[data-testid="tag-Tired"]')!.click();
    element.querySelector<HTMLElement>('[data-testid="tag-Busy"]')!.click();
    expect(emitted).toEqual([['Busy', 'Tired'], []]);
  });

  it('drops selected tags that are no longer offered, at the start and on a change', async () => {
    const { fixture, emitted } = await setup(['Tired', 'Busy'], ['Busy', 'Lonely']);
    expect(emitted).toEqual([['Busy']]);
    fixture.componentRef.setInput('selectedTags', ['Busy']);
    fixture.componentRef.setInput('availableTags', ['Tired']);
    await fixture.whenStable();
    expect(emitted).toEqual([['Busy'], []]);
    fixture.componentRef.setInput('selectedTags', []);
    fixture.componentRef.setInput('availableTags', ['Tired', 'Bored']);
    await fixture.whenStable();
    expect(emitted).toHaveLength(2);
  });
});
