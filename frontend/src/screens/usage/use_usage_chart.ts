import { useCallback, useEffect, useRef, useState } from 'react';
import { call, errorText } from '../../bridge';
import { chartPages } from '../../lib/usage_chart';
import type { UsageChartQuery } from '../../lib/usage_query';
import type { UsageLogItem, UsageQueryResult } from '../../types';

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
};

// Reads every page of the range that the usage table shows (at most
// CHART_PAGE_LIMIT of them), one after another, whenever the table's
// filter changes; a newer filter abandons a read that still runs.
export function useUsageChart(queryKey: string, enabled: boolean) {
  const [state, setState] = useState<UsageChartState>(idle);
  const ticket = useRef(0);

  const load = useCallback(async (key: string) => {
    const mine = ++ticket.current;
    const query = JSON.parse(key) as UsageChartQuery;
    const { range: _range, ...filter } = query;
    setState({ ...idle, status: 'loading', query, pages: 1 });
    try {
      const first = await call<UsageQueryResult>('QueryUsage', { ...filter, page: 1 });
      if (mine !== ticket.current) return;
      const items = [...(first.items ?? [])];
      const total = first.total || items.length;
      const { pages, capped } = chartPages(total, filter.page_size);
      for (let page = 2; page <= pages; page++) {
        setState((old) => ({ ...old, total, pagesRead: page - 1, pages, capped }));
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
    if (enabled && queryKey) void load(queryKey);
  }, [enabled, queryKey, load]);

  // Leaving the screen abandons a read that still runs.
  useEffect(() => () => void ++ticket.current, []);

  const reload = useCallback(() => {
    if (enabled && queryKey) void load(queryKey);
  }, [enabled, queryKey, load]);

  return { ...state, reload };
}

export type UsageChartLoad = ReturnType<typeof useUsageChart>;
