import { useCallback, useRef, useState } from 'react';
import { call, errorText } from '../bridge';
import { clockTime } from '../lib/time_format';
import { buildUsageQuery, initialUsageFilter, usageQueryKeyOf, type UsageFilter } from '../lib/usage_query';
import type {
  Announcement,
  APIKeyItem,
  AppConfigStatus,
  GroupInfo,
  KeyUsageSummary,
  ModelPlazaData,
  SessionState,
  SubscriptionItem,
  UsageLogItem,
  UsageStats,
  UsageQueryResult,
  UserProfile,
} from '../types';
import { useStable } from './use_stable';

function settledValue<T>(outcome: PromiseSettledResult<T>): T | null {
  return outcome.status === 'fulfilled' ? outcome.value : null;
}

function settledError<T>(outcome: PromiseSettledResult<T>): string {
  return outcome.status === 'rejected' ? errorText(outcome.reason) || '无法连接' : '';
}

// The usage lines and their total from a query result; the total falls back
// to the number of lines when the relay gives none.
function usageFrom(result: UsageQueryResult): { items: UsageLogItem[]; total: number } {
  const items = result.items ?? [];
  return { items, total: result.total || items.length };
}

// One answer of the relay to the usage table's query: the usage chart reads
// the rest of its range from it, so both show the same numbers.
export interface UsageAnswer {
  // The query's filter without its page (usageQueryKeyOf).
  key: string;
  page: number;
  result: UsageQueryResult;
  // Counts the answers: a new one means the chart reads again.
  seq: number;
}

// Everything the full refresh loads, and the two refreshes themselves. The
// state lives in the root view for the life of the page.
export interface AccountData {
  profile: UserProfile | null;
  keySummary: KeyUsageSummary | null;
  keys: APIKeyItem[];
  groups: GroupInfo[];
  usageItems: UsageLogItem[];
  usageTotal: number;
  usageFilter: UsageFilter;
  usageBusy: boolean;
  // The relay's totals for the whole range of the last query; null when the
  // relay does not offer them (the cards then add up the lines on screen).
  usageStats: UsageStats | null;
  // The active plans; null when the relay has no subscriptions.
  subscriptions: SubscriptionItem[] | null;
  // The relay's announcements, unread first; null when it has none to offer.
  announcements: Announcement[] | null;
  // Marks one read at the relay (and here); a failure changes nothing.
  markAnnouncementRead(id: number): Promise<void>;
  plaza: ModelPlazaData;
  plazaExpanded: Record<number, boolean>;
  tools: AppConfigStatus[];
  setTools(update: (tools: AppConfigStatus[]) => AppConfigStatus[]): void;
  lastRefreshed: string;
  // The filter of the last usage query sent (range and query without the
  // page), as a text: what the usage chart reads the whole range for.
  usageQueryKey: string;
  // The last answer to the usage table's query (null before the first one).
  usageAnswer: UsageAnswer | null;
  // False until the first full refresh after start-up or sign-in has ended:
  // the screens show a quiet loading state instead of zeros meanwhile.
  loaded: boolean;
  // The relay's failure text when the last account (or key) read could not
  // reach it; empty when it answered.
  relayError: string;
  // Resolves with the profile it loaded (account mode), so a flow can read
  // the fresh balance at once.
  fullRefresh(): Promise<UserProfile | null>;
  usageRefresh(): Promise<void>;
  rescan(): Promise<void>;
  applyPlaza(data: ModelPlazaData | null): void;
  setUsageFilter(update: (filter: UsageFilter) => UsageFilter): void;
  setPlazaExpanded(update: (expanded: Record<number, boolean>) => Record<number, boolean>): void;
  startLoading(): void;
  clear(): void;
}

export function useAccountData({
  setSession,
  toast,
}: {
  setSession(session: SessionState): void;
  toast(text: string): void;
}): AccountData {
  const [profile, setProfile] = useState<UserProfile | null>(null);
  const [keySummary, setKeySummary] = useState<KeyUsageSummary | null>(null);
  const [keys, setKeys] = useState<APIKeyItem[]>([]);
  const [groups, setGroups] = useState<GroupInfo[]>([]);
  const [usageItems, setUsageItems] = useState<UsageLogItem[]>([]);
  const [usageTotal, setUsageTotal] = useState(0);
  const [usageFilter, setUsageFilterState] = useState<UsageFilter>(initialUsageFilter);
  const [usageBusy, setUsageBusy] = useState(false);
  const [usageStats, setUsageStats] = useState<UsageStats | null>(null);
  const [subscriptions, setSubscriptions] = useState<SubscriptionItem[] | null>(null);
  const [announcements, setAnnouncements] = useState<Announcement[] | null>(null);
  const [plaza, setPlaza] = useState<ModelPlazaData>({ description: '', groups: [], enabled: true });
  const [plazaExpanded, setPlazaExpanded] = useState<Record<number, boolean>>({});
  const [tools, setTools] = useState<AppConfigStatus[]>([]);
  const [lastRefreshed, setLastRefreshed] = useState('');
  const [usageQueryKey, setUsageQueryKey] = useState('');
  const [usageAnswer, setUsageAnswer] = useState<UsageAnswer | null>(null);
  const answerCount = useRef(0);
  const usageAgain = useRef(false);
  const keepUsageAnswer = useCallback((key: string, page: number, result: UsageQueryResult) => {
    setUsageAnswer({ key, page, result, seq: ++answerCount.current });
  }, []);
  const [loaded, setLoaded] = useState(false);
  const [relayError, setRelayError] = useState('');

  // Flows that run on after an await read the filter of now, not of the
  // render that started them.
  const filterRef = useRef(usageFilter);
  filterRef.current = usageFilter;
  const modeRef = useRef('');
  const usageRunning = useRef(false);

  const setUsageFilter = useCallback((update: (filter: UsageFilter) => UsageFilter) => {
    // The ref follows at once, so a refresh started right after a filter
    // change asks with the new filter.
    filterRef.current = update(filterRef.current);
    setUsageFilterState(filterRef.current);
  }, []);

  const applyPlaza = useCallback((data: ModelPlazaData | null) => {
    if (!data || !Array.isArray(data.groups)) return;
    setPlaza(data);
    const first = data.groups[0];
    if (first) setPlazaExpanded((expanded) => (Object.keys(expanded).length > 0 ? expanded : { [first.id]: true }));
  }, []);

  const rescan = useCallback(async () => {
    const statuses = await call<AppConfigStatus[] | null>('ScanApps');
    setTools(statuses ?? []);
  }, []);

  const fullRefresh = useCallback(async (): Promise<UserProfile | null> => {
    let loadedProfile: UserProfile | null = null;
    // "已更新" moves only when the relay answered the reads it stands for.
    let answered = true;
    try {
      const current = await call<SessionState>('GetSession');
      setSession(current);
      modeRef.current = current.mode;
      if (current.mode === 'account') {
        const query = buildUsageQuery(filterRef.current, new Date());
        const queryKey = usageQueryKeyOf(filterRef.current.range, query);
        setUsageQueryKey(queryKey);
        const [profileOutcome, keysOutcome, usageOutcome, groupsOutcome, plazaOutcome, statsOutcome, plansOutcome, notesOutcome] =
          await Promise.allSettled([
            call<UserProfile>('GetProfile'),
            call<APIKeyItem[] | null>('ListAPIKeys'),
            call<UsageQueryResult>('QueryUsage', query),
            call<GroupInfo[] | null>('ListAvailableGroups'),
            call<ModelPlazaData>('GetModelPlaza'),
            call<UsageStats | null>('GetUsageStats', query.start_date, query.end_date),
            call<SubscriptionItem[] | null>('GetSubscriptions'),
            call<Announcement[] | null>('ListAnnouncements'),
          ]);
        setAnnouncements(settledValue(notesOutcome));
        setUsageStats(settledValue(statsOutcome));
        setSubscriptions(settledValue(plansOutcome));
        loadedProfile = settledValue(profileOutcome);
        setProfile(loadedProfile);
        setRelayError(settledError(profileOutcome));
        setKeys(settledValue(keysOutcome) ?? []);
        const usage = settledValue(usageOutcome);
        const lines = usage ? usageFrom(usage) : { items: [], total: 0 };
        setUsageItems(lines.items);
        setUsageTotal(lines.total);
        if (usage) keepUsageAnswer(queryKey, query.page, usage);
        setGroups(settledValue(groupsOutcome) ?? []);
        answered = profileOutcome.status === 'fulfilled' && usageOutcome.status === 'fulfilled';
        applyPlaza(settledValue(plazaOutcome));
        // Loading the keys may have chosen the key in use.
        setSession(await call<SessionState>('GetSession'));
      }
      if (current.mode === 'key') {
        const [summaryOutcome, plazaOutcome] = await Promise.allSettled([
          call<KeyUsageSummary>('GetKeyUsageSummary'),
          call<ModelPlazaData>('GetModelPlaza'),
        ]);
        setKeySummary(settledValue(summaryOutcome));
        setRelayError(settledError(summaryOutcome));
        answered = summaryOutcome.status === 'fulfilled';
        applyPlaza(settledValue(plazaOutcome));
      }
      await rescan();
      if (answered) setLastRefreshed(clockTime(new Date()));
    } catch (error) {
      toast('刷新失败：' + errorText(error));
    } finally {
      setLoaded(true);
    }
    return loadedProfile;
  }, [applyPlaza, rescan, setSession, toast, keepUsageAnswer]);

  const usageRefreshOnce = useCallback(async () => {
    let fresh = false;
    if (modeRef.current === 'account') {
      const query = buildUsageQuery(filterRef.current, new Date());
      const queryKey = usageQueryKeyOf(filterRef.current.range, query);
      setUsageQueryKey(queryKey);
      const [profileOutcome, usageOutcome, statsOutcome] = await Promise.allSettled([
        call<UserProfile>('GetProfile'),
        call<UsageQueryResult>('QueryUsage', query),
        call<UsageStats | null>('GetUsageStats', query.start_date, query.end_date),
      ]);
      setUsageStats(settledValue(statsOutcome));
      const freshProfile = settledValue(profileOutcome);
      if (freshProfile) setProfile(freshProfile);
      setRelayError(settledError(profileOutcome));
      const usage = settledValue(usageOutcome);
      if (usage) {
        const lines = usageFrom(usage);
        setUsageItems(lines.items);
        setUsageTotal(lines.total);
        keepUsageAnswer(queryKey, query.page, usage);
      }
      fresh = freshProfile !== null && usage !== null;
    } else if (modeRef.current === 'key') {
      try {
        setKeySummary(await call<KeyUsageSummary>('GetKeyUsageSummary'));
        setRelayError('');
        fresh = true;
      } catch (error) {
        // the previous summary stays
        setRelayError(errorText(error) || '无法连接');
      }
    }
    if (fresh) setLastRefreshed(clockTime(new Date()));
  }, [keepUsageAnswer]);

  // A refresh asked for while one runs (a range clicked during the timer's
  // refresh, say) runs right after it, with the filter of then.
  const usageRefresh = useCallback(async () => {
    if (usageRunning.current) {
      usageAgain.current = true;
      return;
    }
    usageRunning.current = true;
    setUsageBusy(true);
    try {
      do {
        usageAgain.current = false;
        await usageRefreshOnce();
      } while (usageAgain.current);
    } finally {
      usageRunning.current = false;
      setUsageBusy(false);
    }
  }, [usageRefreshOnce]);

  const markAnnouncementRead = useCallback(async (id: number) => {
    try {
      await call('MarkAnnouncementRead', id);
    } catch {
      return; // still unread at the relay
    }
    const now = new Date().toISOString();
    setAnnouncements((items) => items?.map((item) => (item.id === id ? { ...item, read_at: item.read_at ?? now } : item)) ?? null);
  }, []);

  const startLoading = useCallback(() => setLoaded(false), []);

  const clear = useCallback(() => {
    setProfile(null);
    setKeys([]);
    setUsageItems([]);
    setUsageTotal(0);
    setUsageAnswer(null);
    setKeySummary(null);
    setUsageStats(null);
    setSubscriptions(null);
    setAnnouncements(null);
    setRelayError('');
    setLoaded(false);
    modeRef.current = '';
  }, []);

  return useStable({
    profile,
    keySummary,
    keys,
    groups,
    usageItems,
    usageTotal,
    usageFilter,
    usageBusy,
    usageStats,
    subscriptions,
    announcements,
    markAnnouncementRead,
    plaza,
    plazaExpanded,
    tools,
    setTools,
    lastRefreshed,
    usageQueryKey,
    usageAnswer,
    loaded,
    relayError,
    fullRefresh,
    usageRefresh,
    rescan,
    applyPlaza,
    setUsageFilter,
    setPlazaExpanded,
    startLoading,
    clear,
  });
}
