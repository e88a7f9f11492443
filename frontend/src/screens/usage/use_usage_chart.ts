import { useCallback, useEffect, useRef, useState } from 'react';
import { call, errorText } from '../../bridge';
import { chartPages } from '../../lib/usage_chart';
import type { UsageChartQuery } from '../../lib/usage_query';
import type { UsageLogItem, UsageQueryResult } from '../../types';
import type { UsageAnswer } from '../../page/use_account_data';

export interface UsageChartState {
  status: 'idle' | 'loading' | 'ready' | 'failed';
  query: UsageChartQuery | null;
  items: UsageLogItem[];
  // The relay's count for the whole range, and the pages read of it.
  total: number;
  pagesRead: number;
  pages: number;
  capped: boolean;
  error: string;
  // A new read of the range already drawn: the drawn chart stays until
  // the read ends, so a refresh does not blank it.
  stale: boolean;
}

const idle: UsageChartState = {
  status: 'idle',
  query: null,
  items: [],
  total: 0,
  pagesRead: 0,
  pages: 0,
  capped: false,
  error: '',
  stale: false,
};

// Reads every page of the range that the usage table shows (at most
// CHART_PAGE_LIMIT of them), one after another, on every answer the table
// gets (a query, a range click, a refresh): the table's own answer is the
// chart's first page when the table shows the first page, so both tell the
// same numbers. A newer answer abandons a read that still runs.
export function useUsageChart(answer: UsageAnswer | null, enabled: boolean) {
  const [state, setState] = useState<UsageChartState>(idle);
  const ticket = useRef(0);

  const load = useCallback(async (from: UsageAnswer, reuseFirst: boolean) => {
    const mine = ++ticket.current;
    const query = JSON.parse(from.key) as UsageChartQuery;
    const { range: _range, ...filter } = query;
    setState((old) =>
      old.status === 'ready' && old.query && JSON.stringify(old.query) === JSON.stringify(query)
        ? { ...old, status: 'loading', stale: true }
        : { ...idle, status: 'loading', query, pages: 1 },
    );
    try {
      const first =
        reuseFirst && from.page === 1 ? from.result : await call<UsageQueryResult>('QueryUsage', { ...filter, page: 1 });
      if (mine !== ticket.current) return;
      const items = [...(first.items ?? [])];
      const total = first.total || items.length;
      const { pages, capped } = chartPages(total, filter.page_size);
      for (let page = 2; page <= pages; page++) {
        setState((old) => (old.stale ? old : { ...old, total, pagesRead: page - 1, pages, capped }));
        const next = await call<UsageQueryResult>('QueryUsage', { ...filter, page });
        if (mine !== ticket.current) return;
        const got = next.items ?? [];
        if (got.length === 0) break;
        items.push(...got);
      }
      setState({ ...idle, status: 'ready', query, items, total, pagesRead: pages, pages, capped });
    } catch (error) {
      if (mine !== ticket.current) return;
      setState({ ...idle, status: 'failed', query, error: errorText(error) || '读取失败' });
    }
  }, []);

  useEffect(() => {
    if (enabled && answer) void load(answer, true);
  }, [enabled, answer, load]);

  // Leaving the screen abandons a read that still runs and forgets what was
  // read: back on the screen, the chart reads its range again.
  useEffect(() => {
    if (enabled) return;
    ++ticket.current;
    setState(idle);
  }, [enabled]);
  useEffect(() => () => void ++ticket.current, []);

  // "重试" after a failed read asks the relay again from the first page.
  const reload = useCallback(() => {
    if (enabled && answer) void load(answer, false);
  }, [enabled, answer, load]);

  return { ...state, reload };
}

export type UsageChartLoad = ReturnType<typeof useUsageChart>;
