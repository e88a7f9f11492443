import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { call, errorText, on } from './bridge';
import { writeClipboard } from './clipboard';
import { PageContext, type PageModel } from './page_context';
import { MainView } from './screens/frame/MainView';
import { Splash } from './screens/frame/Splash';
import { useAccountData } from './screens/frame/use_account_data';
import { SignInView, type SignInForm, type SignInMode } from './screens/signin/SignInView';
import { useUpdates } from './screens/support/use_updates';
import { useToolActions } from './screens/tools/use_tool_actions';
import { looksLikeHTML, shortErrorText } from './lib/error_text';
import { formatMoney } from './lib/money';
import { updateDialogShown } from './lib/update_rules';
import {
  DEFAULT_RELAY_ORIGIN,
  apiAddress,
  balanceOf,
  balanceText,
  displayName,
  emptySession,
  isUsableSession,
  siteURL,
} from './lib/session_view';
import { useToast } from './use_toast';
import type { DownloadProgress, SessionState, TabId } from './types';

const usageTimerMs = 20_000;

// The root view: what the frame shares (session, sign-in, tab, toast, the
// loaded account data and the remote configuration). Each screen keeps its
// own flows in its folder under screens/.
export default function App() {
  const [tab, setTab] = useState<TabId>('apps');
  // Until the stored session is known, a neutral splash shows: a user with a
  // session never sees the sign-in view flash by.
  const [booting, setBooting] = useState(true);
  const [signedIn, setSignedIn] = useState(false);
  const [signInMode, setSignInMode] = useState<SignInMode>('key');
  const [siteFieldShown, setSiteFieldShown] = useState(false);
  const [signInBusy, setSignInBusy] = useState(false);
  const [signInError, setSignInError] = useState('');
  const [form, setForm] = useState<SignInForm>({ baseURL: DEFAULT_RELAY_ORIGIN, email: '', password: '', apiKey: '' });
  const [session, setSession] = useState<SessionState>(emptySession);
  const [menuOpen, setMenuOpen] = useState(false);
  const [toastText, showToast] = useToast();
  // A failure text that was a whole web page (a proxy's 502, say) shows by
  // its status line and title; the full text goes into the diagnostic copy.
  const lastPageError = useRef('');
  const toast = useCallback(
    (text: string) => {
      if (looksLikeHTML(text)) lastPageError.current = text;
      showToast(shortErrorText(text));
    },
    [showToast],
  );

  const data = useAccountData({ setSession, toast });
  const updates = useUpdates(toast);
  const { fullRefresh, usageRefresh, rescan, clear, startLoading } = data;

  // The usage timer reads the state of now through this ref.
  const latest = useRef({ signedIn, tab, usageBusy: data.usageBusy });
  latest.current = { signedIn, tab, usageBusy: data.usageBusy };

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

  const reloadSession = useCallback(async () => {
    setSession(await call<SessionState>('GetSession'));
  }, []);

  const signOut = useCallback(async () => {
    try {
      await call('Logout');
    } catch {
      return; // the main view stays as it was
    }
    setSignedIn(false);
    clear();
    setTab('apps');
  }, [clear]);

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
      startLoading();
      setSignedIn(true);
      await fullRefresh();
      toast('登录成功');
    } catch (error) {
      setSignInError(errorText(error) || '登录失败，请检查账号或网络');
    } finally {
      setSignInBusy(false);
    }
  }, [signInMode, form, fullRefresh, startLoading, toast]);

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
      const pageError = lastPageError.current || data.relayError;
      await writeClipboard(pageError ? `${report}\n\n页面最近一次错误的完整内容：\n${pageError}\n` : report);
      toast('已复制诊断信息，可直接发给客服排查');
    } catch {
      // the diagnostic copy shows nothing when it fails
    }
  }, [toast, data.relayError]);

  // Start-up, once per page.
  useEffect(() => {
    const closeMenu = (event: MouseEvent) => {
      const target = event.target as Element | null;
      if (!target?.closest?.('[data-user-menu]')) setMenuOpen(false);
    };
    document.addEventListener('click', closeMenu);

    const stopProgress = on('update:progress', (payload) => updates.applyProgress(payload as DownloadProgress | null));

    (async () => {
      try {
        try {
          updates.setVersion(await call<string>('GetAppVersion'));
        } catch {
          updates.setVersion('1.0.0');
        }
        void updates.check(true);
        // A self-update whose new version could not take over says so once.
        void call<string>('TakeUpdateOutcome')
          .then((outcome) => {
            if (outcome) toast(outcome);
          })
          .catch(() => undefined);
        const stored = await call<SessionState>('GetSession');
        setSession(stored);
        setForm((values) => ({ ...values, baseURL: stored.base_url || DEFAULT_RELAY_ORIGIN }));
        setBooting(false);
        if (isUsableSession(stored)) {
          setSignedIn(true);
          await fullRefresh();
        }
      } catch (error) {
        setBooting(false);
        console.error('初始化失败', error);
      }
    })();

    const usageTimer = window.setInterval(() => {
      const now = latest.current;
      if (now.signedIn && now.tab === 'usage' && !now.usageBusy) void usageRefresh();
    }, usageTimerMs);

    return () => {
      document.removeEventListener('click', closeMenu);
      window.clearInterval(usageTimer);
      stopProgress();
    };
    // Start-up runs once; the flows it starts read the latest state by refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const toolActions = useToolActions({ selectedKey: session.selected_key, tools: data.tools, setTools: data.setTools, toast });
  const mode = session.mode;
  const name = displayName(mode, data.profile, session);
  const balance = balanceOf(mode, data.profile, data.keySummary);
  const known = mode === 'account' ? data.profile !== null : data.keySummary !== null;

  const page: PageModel = useMemo(
    () => ({
      ...data,
      session,
      mode,
      balance,
      balanceText: balanceText(formatMoney(balance), data.loaded, data.relayError !== '', known),
      displayName: name,
      apiAddress: apiAddress(session.base_url),
      updates,
      setTab,
      toast,
      copy,
      openSite,
      selectKey,
      reloadSession,
      goToAccountSignIn,
      diagnosticCopy,
      toolActions,
    }),
    [data, session, mode, balance, known, name, updates, toast, copy, openSite, selectKey, reloadSession, goToAccountSignIn, diagnosticCopy, toolActions],
  );

  if (booting) return <Splash />;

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
        onCheckUpdate={() => {
          setMenuOpen(false);
          void updates.check(false);
        }}
        onSignOut={() => {
          setMenuOpen(false);
          void signOut();
        }}
        onCloseMenu={() => setMenuOpen(false)}
        toastText={toastText}
        updateShown={updateDialogShown(updates.result, updates.dialogOpen, signedIn)}
      />
    </PageContext.Provider>
  );
}
