import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { call, errorText, on } from './bridge';
import { writeClipboard } from './clipboard';
import { PageContext, type PageModel } from './page_context';
import { MainView } from './screens/frame/MainView';
import { SignInView, type SignInForm, type SignInMode } from './screens/signin/SignInView';
import { useToolActions } from './screens/tools/use_tool_actions';
import {
  DEFAULT_RELAY_ORIGIN,
  apiAddress,
  balanceOf,
  displayName,
  emptySession,
  isUsableSession,
  siteURL,
} from './lib/session_view';
import { clockTime } from './lib/time_format';
import { buildUsageQuery, initialUsageFilter, type UsageFilter } from './lib/usage_query';
import { useToast } from './use_toast';
import type {
  APIKeyItem,
  AppConfigStatus,
  DownloadProgress,
  GroupInfo,
  KeyUsageSummary,
  ModelPlazaData,
  SessionState,
  TabId,
  UpdateCheckResult,
  UsageLogItem,
  UsageQueryResult,
  UserProfile,
} from './types';

const usageTimerMs = 20_000;

function settledValue<T>(outcome: PromiseSettledResult<T>): T | null {
  return outcome.status === 'fulfilled' ? outcome.value : null;
}

// The usage lines and their total from a query result; the total falls back
// to the number of lines when the relay gives none.
function usageFrom(result: UsageQueryResult): { items: UsageLogItem[]; total: number } {
  const items = result.items ?? [];
  return { items, total: result.total || items.length };
}

// The root view: all page state lives here for the life of the page, so
// switching tabs discards nothing. Nothing of it is stored in the web view.
export default function App() {
  const [tab, setTab] = useState<TabId>('apps');
  const [signedIn, setSignedIn] = useState(false);
  const [signInMode, setSignInMode] = useState<SignInMode>('key');
  const [siteFieldShown, setSiteFieldShown] = useState(false);
  const [signInBusy, setSignInBusy] = useState(false);
  const [signInError, setSignInError] = useState('');
  const [form, setForm] = useState<SignInForm>({ baseURL: DEFAULT_RELAY_ORIGIN, email: '', password: '', apiKey: '' });
  const [session, setSession] = useState<SessionState>(emptySession);
  const [profile, setProfile] = useState<UserProfile | null>(null);
  const [keySummary, setKeySummary] = useState<KeyUsageSummary | null>(null);
  const [keys, setKeys] = useState<APIKeyItem[]>([]);
  const [groups, setGroups] = useState<GroupInfo[]>([]);
  const [usageItems, setUsageItems] = useState<UsageLogItem[]>([]);
  const [usageTotal, setUsageTotal] = useState(0);
  const [usageFilter, setUsageFilterState] = useState<UsageFilter>(initialUsageFilter);
  const [usageBusy, setUsageBusy] = useState(false);
  const [plaza, setPlaza] = useState<ModelPlazaData>({ description: '', groups: [] });
  const [plazaExpanded, setPlazaExpanded] = useState<Record<number, boolean>>({});
  const [tools, setTools] = useState<AppConfigStatus[]>([]);
  const [lastRefreshed, setLastRefreshed] = useState('');
  const [menuOpen, setMenuOpen] = useState(false);
  const [passwordDialogOpen, setPasswordDialogOpen] = useState(false);
  const [version, setVersion] = useState('1.0.0');
  const [, setUpdateResult] = useState<UpdateCheckResult | null>(null);
  const [, setProgress] = useState<DownloadProgress>({ stage: '', percent: 0, message: '' });
  const [toastText, toast] = useToast();

  // Flows that run on after an await, and the timer, read these instead of
  // the values of the render that started them.
  const latest = useRef({ signedIn, tab, usageFilter, mode: session.mode });
  latest.current = { signedIn, tab, usageFilter, mode: session.mode };
  const usageRunning = useRef(false);
  const updateCheckRunning = useRef(false);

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

  const fullRefresh = useCallback(async () => {
    try {
      const current = await call<SessionState>('GetSession');
      setSession(current);
      if (current.mode === 'account') {
        const query = buildUsageQuery(latest.current.usageFilter, new Date());
        const [profileOutcome, keysOutcome, usageOutcome, groupsOutcome, plazaOutcome] = await Promise.allSettled([
          call<UserProfile>('GetProfile'),
          call<APIKeyItem[] | null>('ListAPIKeys'),
          call<UsageQueryResult>('QueryUsage', query),
          call<GroupInfo[] | null>('ListAvailableGroups'),
          call<ModelPlazaData>('GetModelPlaza'),
        ]);
        setProfile(settledValue(profileOutcome));
        setKeys(settledValue(keysOutcome) ?? []);
        const usage = settledValue(usageOutcome);
        const lines = usage ? usageFrom(usage) : { items: [], total: 0 };
        setUsageItems(lines.items);
        setUsageTotal(lines.total);
        setGroups(settledValue(groupsOutcome) ?? []);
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
        applyPlaza(settledValue(plazaOutcome));
      }
      await rescan();
      setLastRefreshed(clockTime(new Date()));
    } catch (error) {
      toast('刷新失败：' + errorText(error));
    }
  }, [applyPlaza, rescan, toast]);

  const usageRefresh = useCallback(async () => {
    if (usageRunning.current) return;
    usageRunning.current = true;
    setUsageBusy(true);
    try {
      if (latest.current.mode === 'account') {
        const query = buildUsageQuery(latest.current.usageFilter, new Date());
        const [profileOutcome, usageOutcome] = await Promise.allSettled([
          call<UserProfile>('GetProfile'),
          call<UsageQueryResult>('QueryUsage', query),
        ]);
        const freshProfile = settledValue(profileOutcome);
        if (freshProfile) setProfile(freshProfile);
        const usage = settledValue(usageOutcome);
        if (usage) {
          const lines = usageFrom(usage);
          setUsageItems(lines.items);
          setUsageTotal(lines.total);
        }
      } else if (latest.current.mode === 'key') {
        try {
          setKeySummary(await call<KeyUsageSummary>('GetKeyUsageSummary'));
        } catch {
          // the previous summary stays
        }
      }
      setLastRefreshed(clockTime(new Date()));
    } finally {
      usageRunning.current = false;
      setUsageBusy(false);
    }
  }, []);

  const selectKey = useCallback(
    async (key: string) => {
      try {
        await call('SelectAPIKey', key);
        setSession(await call<SessionState>('GetSession'));
        await rescan();
        toast('已切换当前令牌，请重新点击对应应用「配置」以同步');
      } catch {
        // key selection reports nothing when a step fails
      }
    },
    [rescan, toast],
  );

  const updateCheck = useCallback(
    async (silent: boolean) => {
      if (updateCheckRunning.current) return;
      updateCheckRunning.current = true;
      try {
        const result = await call<UpdateCheckResult>('CheckRemoteConfig');
        const shownVersion = result.current_version || undefined;
        if (shownVersion) setVersion(shownVersion);
        if (result.has_update) {
          setUpdateResult(result);
        } else if (!silent) {
          toast(
            result.config_loaded
              ? '当前已是最新版本 v' + (shownVersion ?? version)
              : '已刷新本地支持信息（远程配置暂未连接）',
          );
        }
      } catch (error) {
        if (!silent) toast('检查失败：' + errorText(error));
      } finally {
        updateCheckRunning.current = false;
      }
    },
    [toast, version],
  );

  const signOut = useCallback(async () => {
    try {
      await call('Logout');
    } catch {
      return; // the main view stays as it was
    }
    setSignedIn(false);
    setProfile(null);
    setKeys([]);
    setUsageItems([]);
    setUsageTotal(0);
    setKeySummary(null);
    setTab('apps');
  }, []);

  const goToAccountSignIn = useCallback(async () => {
    await signOut();
    setSignInMode('account');
  }, [signOut]);

  const signIn = useCallback(async () => {
    setSignInError('');
    setSignInBusy(true);
    try {
      if (signInMode === 'account') await call('Login', form.baseURL, form.email, form.password);
      else await call('LoginWithKey', form.baseURL, form.apiKey);
      setSession(await call<SessionState>('GetSession'));
      setSignedIn(true);
      await fullRefresh();
      toast('登录成功');
    } catch (error) {
      setSignInError(errorText(error) || '登录失败，请检查账号或网络');
    } finally {
      setSignInBusy(false);
    }
  }, [signInMode, form, fullRefresh, toast]);

  const copy = useCallback(
    (text: string, label = '内容') => {
      if (!text) return;
      writeClipboard(text).then(
        () => toast('已复制' + label),
        (error) => toast('复制失败：' + errorText(error)),
      );
    },
    [toast],
  );

  const openSite = useCallback(
    (path: string) => {
      call('OpenExternalURL', siteURL(session.base_url, path)).catch(() => {});
    },
    [session.base_url],
  );

  const diagnosticCopy = useCallback(async () => {
    try {
      const report = await call<string>('BuildDiagnosticReport');
      await writeClipboard(report);
      toast('已复制诊断信息，可直接发给客服排查');
    } catch {
      // the diagnostic copy shows nothing when it fails
    }
  }, [toast]);

  // Start-up, once per page.
  useEffect(() => {
    const closeMenu = (event: MouseEvent) => {
      const target = event.target as Element | null;
      if (!target?.closest?.('[data-user-menu]')) setMenuOpen(false);
    };
    document.addEventListener('click', closeMenu);

    const stopProgress = on('update:progress', (payload) => {
      const update = (payload ?? {}) as DownloadProgress;
      const percent = Math.min(100, Math.max(0, Math.round(Number(update.percent ?? 0) || 0)));
      setProgress({
        stage: update.stage || 'downloading',
        percent,
        message: update.message || '正在更新...',
      });
    });

    (async () => {
      try {
        try {
          setVersion(await call<string>('GetAppVersion'));
        } catch {
          setVersion('1.0.0');
        }
        void updateCheck(true);
        const stored = await call<SessionState>('GetSession');
        setSession(stored);
        setForm((values) => ({ ...values, baseURL: stored.base_url || DEFAULT_RELAY_ORIGIN }));
        if (isUsableSession(stored)) {
          setSignedIn(true);
          await fullRefresh();
        }
      } catch (error) {
        console.error('初始化失败', error);
      }
    })();

    const usageTimer = window.setInterval(() => {
      const now = latest.current;
      if (now.signedIn && now.tab === 'usage' && !usageRunning.current) void usageRefresh();
    }, usageTimerMs);

    return () => {
      document.removeEventListener('click', closeMenu);
      window.clearInterval(usageTimer);
      stopProgress();
    };
    // Start-up runs once; the flows it starts read the latest state by refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const toolActions = useToolActions({ selectedKey: session.selected_key, tools, setTools, toast });
  const mode = session.mode;
  const name = displayName(mode, profile, session);

  const page: PageModel = useMemo(
    () => ({
      session,
      mode,
      profile,
      keySummary,
      keys,
      groups,
      usageItems,
      usageTotal,
      usageFilter,
      usageBusy,
      plaza,
      plazaExpanded,
      tools,
      lastRefreshed,
      version,
      balance: balanceOf(mode, profile, keySummary),
      displayName: name,
      apiAddress: apiAddress(session.base_url),
      setTab,
      toast,
      copy,
      openSite,
      fullRefresh,
      rescan,
      selectKey,
      usageRefresh,
      setUsageFilter: setUsageFilterState,
      setPlazaExpanded,
      goToAccountSignIn,
      diagnosticCopy,
      toolActions,
    }),
    [
      session, mode, profile, keySummary, keys, groups, usageItems, usageTotal, usageFilter, usageBusy, plaza,
      plazaExpanded, tools, lastRefreshed, version, name, toast, copy, openSite, fullRefresh, rescan, selectKey,
      usageRefresh, goToAccountSignIn, diagnosticCopy, toolActions,
    ],
  );

  if (!signedIn) {
    return (
      <SignInView
        mode={signInMode}
        onModeChange={setSignInMode}
        siteFieldShown={siteFieldShown}
        onToggleSiteField={() => setSiteFieldShown((shown) => !shown)}
        form={form}
        onFormChange={setForm}
        busy={signInBusy}
        error={signInError}
        onSubmit={signIn}
      />
    );
  }

  return (
    <PageContext.Provider value={page}>
      <MainView
        tab={tab}
        menuOpen={menuOpen}
        onToggleMenu={() => setMenuOpen((open) => !open)}
        onChangePassword={() => {
          setMenuOpen(false);
          setPasswordDialogOpen(true);
        }}
        onCheckUpdate={() => {
          setMenuOpen(false);
          void updateCheck(false);
        }}
        onSignOut={() => {
          setMenuOpen(false);
          void signOut();
        }}
        passwordDialogOpen={passwordDialogOpen}
        onClosePasswordDialog={() => setPasswordDialogOpen(false)}
        toastText={toastText}
      />
    </PageContext.Provider>
  );
}
