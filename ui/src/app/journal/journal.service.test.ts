import { TestBed } from '@angular/core/testing';
import { MemoryStore } from '../../testing/fakes';
import { NOW } from '../services/clock';
import { PREFERENCE_STORE } from '../services/preferences';
import {
  MOOD_OPTIONS,
  getMoodEmoji,
  getMoodLabel,
  getMoodScore,
  normalizeMood,
} from './journal-entry';
import { JournalService } from './journal.service';

const KEY = 'quelt_journal_entries';

function setup(stored: Record<string, string> = {}, now = new Date(2024, 2, 7, 14, 30, 0, 123)) {
  const store = new MemoryStore(stored);
  const clock = { now };
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  TestBed.configureTestingModule({
    providers: [
      { provide: PREFERENCE_STORE, useValue: store },
      { provide: NOW, useValue: () => new Date(clock.now.getTime()) },
    ],
  });
  const stored$ = () => JSON.parse(store.getItem(KEY)!) as Record<string, unknown>[];
  return { store, clock, error, journal: TestBed.inject(JournalService), stored: stored$ };
}

afterEach(() => vi.restoreAllMocks());

describe('moods', () => {
  it('lists seven moods with scores 1 to 7', () => {
    expect(MOOD_OPTIONS.map((mood) => [mood.type, mood.value])).toEqual([
      ['angry', 1],
      ['fearful', 2],
      ['disgusted', 3],
      ['sad', 4],
      ['bad', 5],
      ['surprised', 6],
      ['happy', 7],
    ]);
  });

  it.each([
    ['happy', '\u{1F604}', 'Happy', 7],
    ['angry', '\u{1F620}', 'Angry', 1],
    ['calm', '\u{1F636}', 'calm', 4],
  ])('looks up %s', (mood, emoji, label, score) => {
    expect([getMoodEmoji(mood), getMoodLabel(mood), getMoodScore(mood)]).toEqual([
      emoji,
      label,
      score,
    ]);
  });

  it.each([
    ['very-happy', 'happy'],
    ['happy', 'happy'],
    ['neutral', 'surprised'],
    ['sad', 'sad'],
    ['very-sad', 'bad'],
    ['fearful', 'fearful'],
    ['calm', 'bad'],
    ['toString', 'bad'],
    [undefined, 'bad'],
  ])('normalizes %s to %s', (stored, mood) => {
    expect(normalizeMood(stored)).toBe(mood);
  });
});

describe('JournalService', () => {
  it('creates an entry with its keys in order, updatedAt equal to createdAt, and no empty note', async () => {
    const { journal, stored } = setup();
    expect(journal.isLoaded).toBe(false);
    const entry = await journal.createEntry('happy', ['Proud']);
    expect(journal.isLoaded).toBe(true);
    expect(entry.id).toMatch(
      new RegExp(`^${new Date(2024, 2, 7, 14, 30, 0, 123).getTime()}-[0-9a-z]{9}$`),
    );
    expect(entry.updatedAt!.getTime()).toBe(entry.createdAt!.getTime());
    const [saved] = stored();
    expect(Object.keys(saved)).toEqual(['id', 'date', 'mood', 'tags', 'createdAt', 'updatedAt']);
    expect(saved).toEqual({
      id: entry.id,
      date: new Date(2024, 2, 7, 14, 30, 0, 123).toISOString(),
      mood: 'happy',
      tags: ['Proud'],
      createdAt: entry.createdAt!.toISOString(),
      updatedAt: entry.createdAt!.toISOString(),
    });
  });

  it('takes the date the host supplies and appends in creation order', async () => {
    const { journal, stored } = setup();
    const earlier = new Date(2024, 2, 1, 9, 0);
    await journal.createEntry('sad', [], 'first');
    await journal.createEntry('bad', ['Tired'], 'second', earlier);
    expect(stored().map((entry) => [entry['note'], entry['date']])).toEqual([
      ['first', new Date(2024, 2, 7, 14, 30, 0, 123).toISOString()],
      ['second', earlier.toISOString()],
    ]);
  });

  it('reads old moods, keeps unknown keys and writes the mood anew only at the next save', async () => {
    const old = [
      {
        id: 'a',
        date: '2024-03-01T10:00:00.000Z',
        mood: 'very-happy',
        tags: [],
        createdAt: '2024-03-01T10:00:00.000Z',
        extra: { keep: 1 },
      },
      {
        id: 'b',
        date: '2024-03-02T10:00:00.000Z',
        mood: 'neutral',
        tags: ['Busy'],
        note: 'n',
        createdAt: '2024-03-02T10:00:00.000Z',
      },
      {
        id: 'c',
        date: '2024-03-03T10:00:00.000Z',
        mood: 'very-sad',
        tags: [],
        createdAt: '2024-03-03T10:00:00.000Z',
      },
      {
        id: 'd',
        date: '2024-03-04T10:00:00.000Z',
        mood: 'calm',
        tags: [],
        createdAt: '2024-03-04T10:00:00.000Z',
      },
    ];
    const { journal, store, stored } = setup({ [KEY]: JSON.stringify(old) });
    const entries = await journal.getEntries();
    expect(entries.map((entry) => entry.mood)).toEqual(['bad', 'bad', 'surprised', 'happy']);
    expect(entries[3].updatedAt).toBeUndefined();
    expect(store.writes).toEqual([]);

    await journal.updateEntry('b', { tags: ['Busy', 'Bored'] });
    const saved = stored();
    expect(saved.map((entry) => entry['mood'])).toEqual(['happy', 'surprised', 'bad', 'bad']);
    expect(saved[0]).toEqual({ ...old[0], mood: 'happy' });
    expect(Object.keys(saved[0])).toEqual(['id', 'date', 'mood', 'tags', 'createdAt', 'extra']);
    expect(saved[1]['updatedAt']).toBe(new Date(2024, 2, 7, 14, 30, 0, 123).toISOString());
  });

  it('lists entries newest first in a new list, bounded on request', async () => {
    const { journal } = setup();
    const day = (d: number) => new Date(2024, 2, d, 12);
    for (const d of [3, 1, 5, 2]) await journal.createEntry('happy', [], `day ${d}`, day(d));
    const all = await journal.getEntries();
    expect(all.map((entry) => entry.note)).toEqual(['day 5', 'day 3', 'day 2', 'day 1']);
    all.reverse();
    all.length = 1;
    expect((await journal.getEntries()).length).toBe(4);
    expect((await journal.getEntries(day(2), day(3))).map((entry) => entry.note)).toEqual([
      'day 3',
      'day 2',
    ]);
    expect((await journal.getEntries(day(4))).map((entry) => entry.note)).toEqual(['day 5']);
    expect((await journal.getEntries(undefined, day(1))).map((entry) => entry.note)).toEqual([
      'day 1',
    ]);
  });

  it("finds today's entry: the first stored one dated from midnight to midnight", async () => {
    const { journal } = setup();
    expect(await journal.getTodayEntry()).toBeNull();
    await journal.createEntry('sad', [], 'yesterday late', new Date(2024, 2, 6, 23, 59, 59, 999));
    await journal.createEntry('bad', [], 'tomorrow', new Date(2024, 2, 8, 0, 0));
    expect(await journal.getTodayEntry()).toBeNull();
    await journal.createEntry('happy', [], 'later today', new Date(2024, 2, 7, 20, 0));
    await journal.createEntry('angry', [], 'midnight', new Date(2024, 2, 7, 0, 0));
    expect((await journal.getTodayEntry())?.note).toBe('later today');
  });

  it('updates in place; a note set to none goes, an unknown id changes nothing', async () => {
    const { journal, stored, clock } = setup();
    const first = await journal.createEntry('sad', ['Hurt'], 'note');
    await journal.createEntry('happy');
    clock.now = new Date(2024, 2, 8, 9, 0);
    await journal.updateEntry(first.id, { mood: 'bad', tags: ['Tired'], note: undefined });
    const [saved] = stored();
    expect(saved).toMatchObject({
      id: first.id,
      mood: 'bad',
      tags: ['Tired'],
      updatedAt: clock.now.toISOString(),
    });
    expect('note' in saved).toBe(false);
    expect(saved['createdAt']).toBe(first.createdAt!.toISOString());

    const before = JSON.stringify(stored());
    await expect(journal.updateEntry('nope', { mood: 'happy' })).rejects.toThrow('Entry not found');
    await expect(journal.deleteEntry('nope')).rejects.toThrow('Entry not found');
    expect(JSON.stringify(stored())).toBe(before);
  });

  it('stores a note trimmed, and a note of blanks as none', async () => {
    const { journal, stored } = setup();
    const entry = await journal.createEntry('sad', [], '  heavy day  ');
    await journal.createEntry('bad', [], '   ');
    expect(stored().map((saved) => saved['note'])).toEqual(['heavy day', undefined]);
    await journal.updateEntry(entry.id, { note: ' \n ' });
    expect('note' in stored()[0]).toBe(false);
  });

  it('deletes an entry', async () => {
    const { journal, stored } = setup();
    const first = await journal.createEntry('sad');
    const second = await journal.createEntry('happy');
    await journal.deleteEntry(first.id);
    expect(stored().map((entry) => entry['id'])).toEqual([second.id]);
  });

  it.each([['not json'], ['{"an":"object"}'], ['[1, 2]'], ['[{"id":"x","date":"yesterday"}]']])(
    'treats an unreadable journal (%s) as empty and keeps it aside at the next save',
    async (text) => {
      const { journal, store, error, clock } = setup({ [KEY]: text });
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
      expect(await journal.getEntries()).toEqual([]);
      expect(error).toHaveBeenCalledWith('Error loading journal entries:', expect.anything());
      expect(store.writes).toEqual([]);
      // An earlier copy under the same moment's key stays as it is.
      const kept = `quelt_journal_entries_unreadable_${clock.now.getTime()}`;
      store.setItem(kept, 'older');
      store.writes.length = 0;
      await journal.createEntry('happy');
      expect(store.getItem(kept)).toBe('older');
      expect(store.getItem(`${kept}_2`)).toBe(text);
      expect(warn).toHaveBeenCalledWith(`Kept the unreadable journal entries under ${kept}_2`);
      expect(JSON.parse(store.getItem(KEY)!)).toHaveLength(1);
      await journal.createEntry('sad');
      expect(
        store.writes.filter(([key]) => key.startsWith('quelt_journal_entries_unreadable')),
      ).toHaveLength(1);
    },
  );

  it('passes a failed write on to the caller and keeps the change in memory', async () => {
    const { journal, store, error } = setup();
    store.setItem = () => {
      throw new Error('quota exceeded');
    };
    await expect(journal.createEntry('happy')).rejects.toThrow('quota exceeded');
    expect(error).toHaveBeenCalledWith('Error saving journal entries:', expect.any(Error));
    expect(await journal.getEntries()).toHaveLength(1);
  });
});
