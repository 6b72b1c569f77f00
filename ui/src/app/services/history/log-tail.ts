import { Injectable, inject } from '@angular/core';
import { BridgeService } from '../bridge';

/** The back end's answer to `read_log_since`. */
export interface LogTailAnswer {
  /** The file is not the continuation of what was read: read it whole again. */
  readonly reset: boolean;
  /** Whole lines after the offset, line feeds included. */
  readonly text: string;
  readonly offset: number;
  readonly identity: string;
}

/**
 * What a poll brought: the whole log (the first read, or after it was cleared or replaced), or
 * the text appended since the previous update. Appended text continues where the previous text's
 * last whole line ended, so it starts with the completed form of a partial last line.
 */
export type LogUpdate =
  | { readonly kind: 'whole'; readonly text: string }
  | { readonly kind: 'appended'; readonly text: string };

/** A reader of the detection log kept up to date by the shared poller. */
export interface LogSink {
  apply(update: LogUpdate): void;
}

/** UTF-8 byte length of `text` up to `end` (the back end counts offsets in bytes). */
export function utf8Length(text: string, end = text.length): number {
  end = Math.min(end, text.length);
  let bytes = end;
  for (let i = 0; i < end; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x80) continue;
    if (code < 0x800) bytes += 1;
    else if (code >= 0xd800 && code < 0xdc00 && i + 1 < end) {
      // A surrogate pair: four bytes for two code units.
      bytes += 2;
      i++;
    } else bytes += 2;
  }
  return bytes;
}

/**
 * The one reader of the detection log. The first poll reads it whole; later polls ask the back
 * end only for what was appended, and one that finds nothing new costs the call alone: no sink is
 * told anything. A cleared or replaced log is read whole again. Polls made while one is
 * outstanding share it, so the history and the detection listeners never read twice at once.
 */
@Injectable({ providedIn: 'root' })
export class LogTailService {
  private readonly bridge = inject(BridgeService);
  private readonly sinks = new Set<LogSink>();
  private offset = 0;
  /** Null until the log was read whole (and again whenever it must be). */
  private identity: string | null = null;
  private pending: Promise<void> | null = null;
  /** A whole read is under way: a sink connected now can take its text. */
  private readingWhole = false;
  /** Raised by connect and restart; a poll begun under an older value does not keep its position. */
  private generation = 0;
  private pendingGeneration = -1;

  /**
   * Adds a sink. It starts from the whole log: the one being read now, or else the next poll reads
   * it whole again. Returns the function that removes it.
   */
  connect(sink: LogSink): () => void {
    this.sinks.add(sink);
    if (!this.readingWhole) this.restart();
    return () => this.sinks.delete(sink);
  }

  /** Makes the next poll read the log whole (after the page cleared it, say). */
  restart(): void {
    this.identity = null;
    this.generation++;
  }

  /** Brings every sink up to date with the log. Rejects with the back end's text. */
  poll(): Promise<void> {
    if (this.pending && this.pendingGeneration === this.generation) return this.pending;
    // A poll still running from before connect or restart finishes first; then this one reads.
    const previous = this.pending ?? Promise.resolve();
    const run = previous.then(
      () => this.read(),
      () => this.read(),
    );
    this.pending = run;
    this.pendingGeneration = this.generation;
    const settle = () => {
      if (this.pending === run) this.pending = null;
    };
    run.then(settle, settle);
    return run;
  }

  private async read(): Promise<void> {
    const generation = this.generation;
    const asked = [...this.sinks];
    const update = await this.fetch();
    // Restarted meanwhile (or a sink connected during an appending read): what was read still
    // goes to the sinks that asked, but the next poll reads whole. A whole text suits every sink,
    // those connected during its read included.
    if (generation !== this.generation) this.identity = null;
    const sinks = update?.kind === 'whole' ? [...this.sinks] : asked;
    if (update) for (const sink of sinks) sink.apply(update);
  }

  private async fetch(): Promise<LogUpdate | null> {
    if (this.identity === null) return this.readWhole();
    const answer = await this.bridge.invoke<LogTailAnswer>('read_log_since', {
      offset: this.offset,
      identity: this.identity,
    });
    if (answer.reset) return this.readWhole();
    this.identity = answer.identity;
    if (answer.text === '') return null;
    this.offset = answer.offset;
    return { kind: 'appended', text: answer.text };
  }

  private async readWhole(): Promise<LogUpdate> {
    this.readingWhole = true;
    try {
      return await this.readWholeText();
    } finally {
      this.readingWhole = false;
    }
  }

  private async readWholeText(): Promise<LogUpdate> {
    this.identity = null;
    const answer = await this.bridge.invoke<unknown>('read_log_file');
    const text = typeof answer === 'string' ? answer : String(answer);
    // From here on only what follows the last whole line is asked for.
    const complete = text.lastIndexOf('\n') + 1;
    const tail = await this.bridge.invoke<LogTailAnswer>('read_log_since', {
      offset: utf8Length(text, complete),
      identity: '',
    });
    // Cleared again between the two calls: this text stands, the next poll reads whole again.
    if (tail.reset) return { kind: 'whole', text };
    this.offset = tail.offset;
    this.identity = tail.identity;
    if (tail.text === '') return { kind: 'whole', text };
    // Lines were completed or added between the two calls.
    return { kind: 'whole', text: text.slice(0, complete) + tail.text };
  }
}
