import type { APIKeyItem, UsageLogItem } from '../types';
import { USAGE_PAGE_SIZE } from './usage_query';

const num = (value: number | null | undefined): number => {
  const n = Number(value ?? 0);
  return Number.isFinite(n) ? n : 0;
};

// The figures of the usage screen's stat cards. They add up the lines of the
// page on show only (at most one page), which is what the relay handed over.
export interface UsageTotals {
  cost: number;
  actualCost: number;
  input: number;
  output: number;
  cacheRead: number;
  cacheCreation: number;
  cacheTokens: number;
  totalInput: number;
  cacheRate: string;
  count: number;
  total: number;
  totalTokens: number;
  keyCount: number;
  activeKeyCount: number;
}

export function usageTotals(
  items: UsageLogItem[],
  usageTotal: number,
  mode: string,
  keys: APIKeyItem[],
): UsageTotals {
  let cost = 0;
  let actualCost = 0;
  let input = 0;
  let output = 0;
  let cacheRead = 0;
  let cacheCreation = 0;
  for (const item of items) {
    cost += num(item.cost);
    actualCost += item.actual_cost == null ? num(item.cost) : num(item.actual_cost);
    input += num(item.input_tokens);
    output += num(item.output_tokens);
    cacheRead += num(item.cache_read_tokens);
    cacheCreation += num(item.cache_creation_tokens);
  }
  const cacheTokens = cacheRead + cacheCreation;
  const totalInput = input + cacheRead + cacheCreation;
  const keyMode = mode === 'key';
  return {
    cost,
    actualCost,
    input,
    output,
    cacheRead,
    cacheCreation,
    cacheTokens,
    totalInput,
    cacheRate: (totalInput > 0 ? (cacheRead / totalInput) * 100 : 0).toFixed(1) + '%',
    count: items.length,
    total: usageTotal || items.length,
    totalTokens: input + output + cacheTokens,
    keyCount: keyMode ? 1 : keys.length,
    activeKeyCount: keyMode ? 1 : keys.filter((key) => key.status === 'active').length,
  };
}

// A duration of the log table: "-" for none, milliseconds below a second,
// seconds with two decimals above.
export function formatDuration(ms: number | null | undefined): string {
  const value = num(ms);
  if (value <= 0) return '-';
  if (value < 1000) return `${value}ms`;
  return `${(value / 1000).toFixed(2)}s`;
}

// "首字响应": the first-token time, or the whole duration marked as an
// estimate when the relay measured no first token.
export function firstTokenText(item: UsageLogItem): string {
  if (num(item.first_token_ms) > 0) return formatDuration(item.first_token_ms);
  if (num(item.duration_ms) > 0) return '≈' + formatDuration(item.duration_ms);
  return '-';
}

export function cacheTokensOf(item: UsageLogItem): number {
  return num(item.cache_read_tokens) + num(item.cache_creation_tokens);
}

export function chargedOf(item: UsageLogItem): number {
  return item.actual_cost == null ? num(item.cost) : num(item.actual_cost);
}

// The model filter's choices: every model the plaza lists and every model
// on the current page, once each, in plain code order.
export function modelOptions(plazaModelNames: string[], items: UsageLogItem[]): string[] {
  const names = new Set<string>();
  for (const name of plazaModelNames) if (name) names.add(name);
  for (const item of items) if (item.model) names.add(item.model);
  return [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function pageCount(total: number): number {
  return Math.max(1, Math.ceil(num(total) / USAGE_PAGE_SIZE));
}

// Token figures with thousands separators, as the stat cards show them.
export function groupedNumber(value: number): string {
  return num(value).toLocaleString('en-US');
}

// The relay's totals for the whole range, when they stand for what the
// screen shows: the range alone, without a key, model or group filter
// (the relay's totals know nothing of the group).
export function rangeStatsFor<S>(
  stats: S | null | undefined,
  filter: { keyFilter: number | string; modelFilter: string; groupFilter: number | string },
): S | null {
  if (!stats) return null;
  const id = (value: number | string) => Number(value) || 0;
  if (id(filter.keyFilter) > 0 || filter.modelFilter.trim() !== '' || id(filter.groupFilter) > 0) return null;
  return stats;
}
