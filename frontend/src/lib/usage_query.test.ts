import { describe, expect, it } from 'vitest';
import { buildUsageQuery, initialUsageFilter } from './usage_query';

describe('buildUsageQuery', () => {
  const now = new Date(2024, 2, 31, 12, 30);

  it.each([
    ['today', '2024-03-31'],
    ['24h', '2024-03-30'],
    ['7d', '2024-03-25'],
    ['14d', '2024-03-18'],
    ['30d', '2024-03-02'],
  ] as const)('range %s starts on %s and ends today', (range, start) => {
    const query = buildUsageQuery({ ...initialUsageFilter(), range }, now);
    expect(query.start_date).toBe(start);
    expect(query.end_date).toBe('2024-03-31');
  });

  it('a custom range takes the dates as entered, empty included', () => {
    const query = buildUsageQuery({ ...initialUsageFilter(), range: 'custom', startDate: '2024-01-01' }, now);
    expect(query.start_date).toBe('2024-01-01');
    expect(query.end_date).toBe('');
  });

  it('sends the page, 50 rows and the filters as numbers', () => {
    const query = buildUsageQuery(
      { ...initialUsageFilter(), page: 3, keyFilter: '7', groupFilter: '2', modelFilter: 'gpt-5.4' },
      now,
    );
    expect(query).toMatchObject({ page: 3, page_size: 50, api_key_id: 7, group_id: 2, model: 'gpt-5.4' });
  });
});
