import { useCallback } from 'react';
import { initialUsageFilter, type UsageFilter, type UsageRange } from '../../lib/usage_query';
import { pageCount } from '../../lib/usage_stats';
import { useAccount } from '../../page/context';

// The usage screen's filter and pager flows. The filter itself lives with
// the account data, since the full refresh queries with it too.
export function useUsage() {
  const { setUsageFilter, usageRefresh, usageTotal } = useAccount();

  const change = useCallback(
    (update: Partial<UsageFilter>, reload: boolean) => {
      setUsageFilter((filter) => ({ ...filter, ...update, ...(reload ? { page: 1 } : {}) }));
      if (reload) void usageRefresh();
    },
    [setUsageFilter, usageRefresh],
  );

  // Every range but "custom" asks at once; "custom" waits for "查询".
  const setRange = useCallback((range: UsageRange) => change({ range }, range !== 'custom'), [change]);
  const setDates = useCallback((dates: { startDate?: string; endDate?: string }) => change(dates, false), [change]);
  const setKeyFilter = useCallback((keyFilter: number) => change({ keyFilter }, true), [change]);
  const setModelFilter = useCallback((modelFilter: string) => change({ modelFilter }, true), [change]);
  const setGroupFilter = useCallback((groupFilter: number) => change({ groupFilter }, true), [change]);
  const query = useCallback(() => change({}, true), [change]);
  const reset = useCallback(() => {
    setUsageFilter(() => initialUsageFilter());
    void usageRefresh();
  }, [setUsageFilter, usageRefresh]);

  const pages = pageCount(usageTotal);
  const turnTo = useCallback(
    (n: number) => {
      if (n < 1 || n > pages) return;
      change({ page: n }, false);
      void usageRefresh();
    },
    [change, pages, usageRefresh],
  );

  return { setRange, setDates, setKeyFilter, setModelFilter, setGroupFilter, query, reset, pages, turnTo };
}
