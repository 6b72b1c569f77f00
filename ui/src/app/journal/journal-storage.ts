import { JournalEntry, normalizeMood } from './journal-entry';

/** The fields the journal itself writes, in the order it writes them. */
const KNOWN_KEYS = ['id', 'date', 'mood', 'tags', 'note', 'createdAt', 'updatedAt'] as const;
const DATE_KEYS = new Set<string>(['date', 'createdAt', 'updatedAt']);

/**
 * The stored journal text as entries. Throws when the text is not a JSON array of entry objects,
 * each with a readable `date`; the caller decides what an unreadable journal means.
 */
export function parseJournal(text: string): JournalEntry[] {
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) throw new Error('the stored journal is not a list');
  return parsed.map((element, index) => parseEntry(element, index));
}

function parseEntry(element: unknown, index: number): JournalEntry {
  if (element === null || typeof element !== 'object' || Array.isArray(element)) {
    throw new Error(`entry ${index} is not an object`);
  }
  const stored = element as Record<string, unknown>;
  const date = readDate(stored['date']);
  if (!date) throw new Error(`entry ${index} has no readable date`);
  return {
    ...stored,
    id: String(stored['id'] ?? ''),
    date,
    mood: normalizeMood(stored['mood']),
    tags: Array.isArray(stored['tags']) ? stored['tags'].map(String) : [],
    note: typeof stored['note'] === 'string' ? stored['note'] : undefined,
    createdAt: readDate(stored['createdAt']),
    updatedAt: readDate(stored['updatedAt']),
  };
}

function readDate(value: unknown): Date | undefined {
  if (typeof value !== 'string' && typeof value !== 'number') return undefined;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

/** The whole journal as stored: known keys first in their fixed order, absent values left out. */
export function serializeJournal(entries: readonly JournalEntry[]): string {
  return JSON.stringify(entries.map(toStored));
}

function toStored(entry: JournalEntry): Record<string, unknown> {
  const stored: Record<string, unknown> = {};
  for (const key of KNOWN_KEYS) {
    const value = entry[key];
    if (value === undefined || value === null) continue;
    stored[key] = DATE_KEYS.has(key) && value instanceof Date ? value.toISOString() : value;
  }
  // Keys of other versions go back as they came.
  for (const [key, value] of Object.entries(entry)) {
    if (!(KNOWN_KEYS as readonly string[]).includes(key) && value !== undefined)
      stored[key] = value;
  }
  return stored;
}
