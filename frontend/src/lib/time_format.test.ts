import { describe, expect, it } from 'vitest';
import { clockTime, dateTime, localDate } from './time_format';

describe('time formats', () => {
  const morning = new Date(2024, 0, 5, 7, 8, 9);
  const evening = new Date(2024, 11, 31, 23, 59, 1);

  it('clock time is 24-hour with two digits each', () => {
    expect(clockTime(morning)).toBe('07:08:09');
    expect(clockTime(evening)).toBe('23:59:01');
  });

  it('date-time is the local date and the time to the minute', () => {
    expect(dateTime(morning)).toBe('2024-01-05 07:08');
    expect(dateTime(evening)).toBe('2024-12-31 23:59');
    expect(localDate(evening)).toBe('2024-12-31');
  });

  it('reads the relay time text as a moment and shows it in local time', () => {
    const moment = new Date(Date.UTC(2024, 5, 1, 12, 30));
    expect(dateTime('2024-06-01T12:30:00Z')).toBe(dateTime(moment));
  });

  it('shows an unreadable time text as it came, and nothing for none', () => {
    expect(dateTime('gestern')).toBe('gestern');
    expect(dateTime('')).toBe('');
    expect(dateTime(undefined)).toBe('');
  });
});
