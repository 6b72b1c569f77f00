import { Injectable, inject } from '@angular/core';
import { addDays, startOfDay } from 'date-fns';
import { PREFERENCE_STORE, PreferenceKey } from '../services/preferences';
import { NOW } from '../services/clock';
import { JournalInsights, computeInsights } from './insights';
import { JournalEntry, MoodType, cleanNote } from './journal-entry';
import { parseJournal, serializeJournal } from './journal-storage';

export type EntryChanges = Partial<Pick<JournalEntry, 'mood' | 'tags' | 'note'>>;

export const ENTRY_NOT_FOUND = 'Entry not found';

/**
 * Keeps the journal: read from the preference store on first use, then worked on in memory, with
 * the whole list written back after every change. Operations are asynchronous so that callers
 * stay the same should the journal ever move behind the bridge.
 */
@Injectable({ providedIn: 'root' })
export class JournalService {
  private readonly store = inject(PREFERENCE_STORE);
  private readonly now = inject(NOW);

  private entries: JournalEntry[] = [];
  private loaded = false;
  /** The stored text that could not be read, until it has been kept aside. */
  private unreadable: string | null = null;

  /** Whether the journal has been read from storage in this run. */
  get isLoaded(): boolean {
    return this.loaded;
  }

  async createEntry(
    mood: MoodType,
    tags: string[] = [],
    note?: string,
    date?: Date,
  ): Promise<JournalEntry> {
    this.ensureLoaded();
    const created = this.now();
    const entry: JournalEntry = {
      id: newEntryId(created),
      date: date ?? created,
      mood,
      tags: [...tags],
      note: cleanNote(note),
      createdAt: created,
      updatedAt: new Date(created.getTime()),
    };
    if (entry.note === undefined) delete entry.note;
    this.entries.push(entry);
    this.save();
    return entry;
  }

  /** Entries dated within the bounds (each inclusive, each only when given), newest first. */
  async getEntries(from?: Date, to?: Date): Promise<JournalEntry[]> {
    this.ensureLoaded();
    return this.entries
      .filter((entry) => (!from || entry.date >= from) && (!to || entry.date <= to))
      .sort((a, b) => b.date.getTime() - a.date.getTime());
  }

  /** The first stored entry dated today (local time). */
  async getTodayEntry(): Promise<JournalEntry | null> {
    this.ensureLoaded();
    const start = startOfDay(this.now());
    const end = addDays(start, 1);
    return this.entries.find((entry) => entry.date >= start && entry.date < end) ?? null;
  }

  async updateEntry(id: string, changes: EntryChanges): Promise<void> {
    this.ensureLoaded();
    const index = this.indexOf(id);
    const updated: JournalEntry = { ...this.entries[index], ...changes, updatedAt: this.now() };
    if ('note' in changes) updated.note = cleanNote(changes.note);
    if (updated.note === undefined) delete updated.note;
    if (updated.tags !== this.entries[index].tags) updated.tags = [...updated.tags];
    this.entries[index] = updated;
    this.save();
  }

  async deleteEntry(id: string): Promise<void> {
    this.ensureLoaded();
    this.entries.splice(this.indexOf(id), 1);
    this.save();
  }

  async getInsights(days = 30): Promise<JournalInsights> {
    this.ensureLoaded();
    return computeInsights(this.entries, days, this.now());
  }

  private indexOf(id: string): number {
    const index = this.entries.findIndex((entry) => entry.id === id);
    if (index < 0) throw new Error(ENTRY_NOT_FOUND);
    return index;
  }

  private ensureLoaded(): void {
    if (this.loaded) return;
    this.loaded = true;
    const stored = this.store.getItem(PreferenceKey.journalEntries);
    if (stored === null) return;
    try {
      this.entries = parseJournal(stored);
    } catch (error) {
      console.error('Error loading journal entries:', error);
      this.entries = [];
      this.unreadable = stored;
    }
  }

  private freeUnreadableKey(): string {
    const base = `${PreferenceKey.journalEntriesUnreadable}_${this.now().getTime()}`;
    let key = base;
    for (let n = 2; this.store.getItem(key) !== null; n++) key = `${base}_${n}`;
    return key;
  }

  /** A failed write reaches the caller; the in-memory list keeps the change either way. */
  private save(): void {
    try {
      if (this.unreadable !== null) {
        // The next write replaces what could not be read: keep it, under a key of its own that
        // nothing overwrites or deletes, where a person can recover it.
        const key = this.freeUnreadableKey();
        this.store.setItem(key, this.unreadable);
        console.warn(`Kept the unreadable journal entries under ${key}`);
        this.unreadable = null;
      }
      this.store.setItem(PreferenceKey.journalEntries, serializeJournal(this.entries));
    } catch (error) {
      console.error('Error saving journal entries:', error);
      throw error;
    }
  }
}

const ID_ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyz';

/** Creation milliseconds, a hyphen and nine random characters from [0-9a-z]. */
export function newEntryId(created: Date): string {
  let suffix = '';
  for (let i = 0; i < 9; i++) suffix += ID_ALPHABET[Math.floor(Math.random() * ID_ALPHABET.length)];
  return `${created.getTime()}-${suffix}`;
}
