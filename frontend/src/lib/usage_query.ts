import type { UsageQuery } from '../types';
import { localDate } from './time_format';

export type UsageRange = 'today' | '24h' | '7d' | '14d' | '30d' | 'custom';

// What the usage filters hold; the query sent to the program is built from
// it afresh for every call, so "today" is always the day of the call.
export interface UsageFilter {
  range: UsageRange;
  startDate: string;
  endDate: string;
  keyFilter: number | string;
  modelFilter: string;
  groupFilter: number | string;
  page: number;
}

export const USAGE_PAGE_SIZE = 50;

export function initialUsageFilter(): UsageFilter {
  return { range: '24h', startDate: '', endDate: '', keyFilter: 0, modelFilter: '', groupFilter: 0, page: 1 };
}

// How far back each range starts: whole calendar days ending today.
const rangeStartOffsetMs: Record<Exclude<UsageRange, 'custom'>, number> = {
  today: 0,
  '24h': 86_400_000,
  '7d': 518_400_000,
  '14d': 1_123_200_000,
  '30d': 2_505_600_000,
};

function asId(value: number | string): number {
  const id = Number(value);
  return Number.isFinite(id) ? id : 0;
}

export function buildUsageQuery(filter: UsageFilter, now: Date): UsageQuery {
  const today = localDate(now);
  const range = filter.range;
  const startDate = range === 'custom' ? filter.startDate : localDate(new Date(now.getTime() - rangeStartOffsetMs[range]));
  return {
    page: filter.page,
    page_size: USAGE_PAGE_SIZE,
    start_date: startDate,
    end_date: range === 'custom' ? filter.endDate : today,
    api_key_id: asId(filter.keyFilter),
    model: filter.modelFilter,
    group_id: asId(filter.groupFilter),
  };
}

// The filter of a query without its page, with the range it came from: the
// same text for every page of one range and filter.
export interface UsageChartQuery extends Omit<UsageQuery, 'page'> {
  range: UsageRange;
}

export function usageQueryKeyOf(range: UsageRange, query: UsageQuery): string {
  const { page: _page, ...rest } = query;
  const key: UsageChartQuery = { range, ...rest };
  return JSON.stringify(key);
}
