import { useCallback, useEffect, useRef, useState } from 'react';
import { call, errorText, on, onSessionExpired, SESSION_EXPIRED } from './bridge';
import { writeClipboard } from './clipboard';
import {
  AccountContext,
  ProgramContext,
  ServicesContext,
  SessionContext,
  type AccountModel,
  type FrameServices,
  type ProgramModel,
  type SessionModel,
} from './page/context';
import { ToolActionsContext } from './screens/tools/use_tool_actions';
import { MainView } from './frame/MainView';
import { Splash } from './frame/Splash';
import { useAccountData } from './page/use_account_data';
import { useConfirm } from './page/use_confirm';
import { useLowBalance } from './page/use_low_balance';
import { SignInView } from './screens/signin/SignInView';
import { useSignIn } from './screens/signin/use_sign_in';
import { useUpdates } from './page/use_updates';
import { useToolActions } from './screens/tools/use_tool_actions';
import { looksLikeHTML, shortErrorText } from './lib/error_text';
import { lowBalanceAmount } from './lib/low_balance';
import { formatMoney } from './lib/money';
import { updateDialogShown } from './lib/update_rules';
import { RolledBackDialog } from './screens/support/RolledBackDialog';
import {
  apiAddress,
  balanceOf,
  balanceText,
  displayName,
  emptySession,
  isUsableSession,
  keyRemainingText,
  siteURL,
  subscriptionLine,
} from './lib/session_view';
import { useStable } from './page/use_stable';
import { useToastStore } from './page/use_toast';
import type { DownloadProgress, SessionState, SupportDefaults, TabId, UpdateOutcome } from './types';

const usageTimerMs = 20_000;
const baseTitle = 'QorvaneAPI小助理';

// The root view: what the frame shares (session, sign-in, tab, toast, the
// loaded account data and the remote configuration). Each screen keeps its
// own flows in its folder under screens/.
export default function App() {
  const [tab, setTab] = useState<TabId>('apps');
  // Until the stored session is known, a neutral splash shows: a user with a
  // session never sees the sign-in view flash by.
  const [booting, setBooting] = useState(true);
  const [signedIn, setSignedIn] = useState(false);
  const [session, setSession] = useState<SessionState>(emptySession);
  const [menuOpen, setMenuOpen] = useState(false);
  // A self-update that was rolled back, told on this start.
  const [rolledBack, setRolledBack] = useState<UpdateOutcome | null>(null);
  const toasts = useToastStore();
  const confirm = useConfirm();
  // A failure text that was a whole web page (a proxy's 502, say) shows by
  // its status line and title; the full text goes into the diagnostic copy.
  const lastPageError = useRef('');
  const toast = useCallback(
    (text: string) => {
      if (looksLikeHTML(text)) lastPageError.current = text;
      toasts.show(shortErrorText(text));
    },
    [toasts],
  );

  const data = useAccountData({ setSession, toast });
  const updates = useUpdates(toast);
  const lowBalance = useLowBalance(toast);
  const { fullRefresh, usageRefresh, rescan, clear, startLoading } = data;

  const onSignedIn = useCallback(
    async (fresh: SessionState) => {
      setSession(fresh);
      startLoading();
      setSignedIn(true);
      await fullRefresh();
      toast('登录成功');
    },
    [fullRefresh, startLoading, toast],
  );
  const signIn = useSignIn({ onSignedIn });
  const { setMode: setSignInMode, adoptStoredSite, showEnded } = signIn;

  // A session the relay no longer accepts (and a renewal could not save) has
  // been ended by the program: back to the sign-in view with the e-mail.
  useEffect(
    () =>
      onSessionExpired(() => {
        setSignedIn(false);
        clear();
        setTab('apps');
        call<SessionState>('GetSession').then(
          (ended) => {
            setSession(ended);
            showEnded(ended, SESSION_EXPIRED);
          },
          () => showEnded(emptySession(), SESSION_EXPIRED),
        );
      }),
    [clear, showEnded],
  );

  // A toast of the screen left behind goes once its time is up.
  useEffect(() => toasts.expire(), [tab, toasts]);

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
  }, [signOut, setSignInMode]);

  const goToKeySignIn = useCallback(async () => {
    await signOut();
    setSignInMode('key');
  }, [signOut, setSignInMode]);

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

  // The services read the site and the relay's failure of now through
  // this ref, so they stay the same for the life of the page.
  const current = useRef({ baseURL: session.base_url, relayError: data.relayError });
  current.current = { baseURL: session.base_url, relayError: data.relayError };

  const openSite = useCallback((path: string) => {
    call('OpenExternalURL', siteURL(current.current.baseURL, path)).catch(() => {});
  }, []);

  const diagnosticCopy = useCallback(async () => {
    try {
      const report = await call<string>('BuildDiagnosticReport');
      const pageError = lastPageError.current || current.current.relayError;
      await writeClipboard(pageError ? `${report}\n\n页面最近一次错误的完整内容：\n${pageError}\n` : report);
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

    const stopProgress = on('update:progress', (payload) => updates.applyProgress(payload as DownloadProgress | null));

    (async () => {
      try {
        // What the support screen and the banner show until the update check
        // below answers: the program's own defaults.
        try {
          updates.adoptDefaults(await call<SupportDefaults>('GetSupportDefaults'));
        } catch {
          // the screens' headings stand alone
        }
        try {
          updates.setVersion(await call<string>('GetAppVersion'));
        } catch {
          updates.setVersion('1.0.0');
        }
        // A self-update whose new version could not take over says so in
        // a dialog, before the same update is offered again.
        try {
          const outcome = await call<UpdateOutcome | null>('GetUpdateOutcome');
          if (outcome?.message) {
            updates.holdBack(outcome.version ?? '');
            setRolledBack({ message: outcome.message, version: outcome.version ?? '' });
          }
        } catch {
          // nothing to tell
        }
        void updates.check(true);
        void lowBalance.load();
        const stored = await call<SessionState>('GetSession');
        setSession(stored);
        adoptStoredSite(stored.base_url);
        // A session that ended while the program was closed keeps its e-mail.
        if (!isUsableSession(stored) && stored.mode === '' && stored.email) showEnded(stored, '');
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
  const lowAmount = lowBalanceAmount(mode, data.profile, data.keySummary, lowBalance.threshold);

  // The window's title tells of a low balance too, so it shows in the task
  // bar while the window is behind others.
  useEffect(() => {
    document.title = signedIn && lowAmount !== null ? `余额不足 ${formatMoney(lowAmount)} · ${baseTitle}` : baseTitle;
  }, [signedIn, lowAmount]);

  const sessionModel: SessionModel = useStable({
    session,
    mode,
    apiAddress: apiAddress(session.base_url),
    selectKey,
    reloadSession,
    goToAccountSignIn,
    goToKeySignIn,
  });
  const account: AccountModel = useStable({
    ...data,
    balance,
    balanceText:
      (mode === 'key' ? keyRemainingText(data.keySummary) : null) ??
      balanceText(formatMoney(balance), data.loaded, data.relayError !== '', known),
    planText: mode === 'account' && data.profile ? subscriptionLine(balance, data.subscriptions) : '',
    displayName: name,
    lowBalanceAmount: lowAmount,
  });
  const program: ProgramModel = useStable({ updates, lowBalance });
  const services: FrameServices = useStable({ setTab, toast, toasts, copy, openSite, diagnosticCopy, confirm: confirm.ask });

  const toggleMenu = useCallback(() => setMenuOpen((open) => !open), []);
  const closeMenu = useCallback(() => setMenuOpen(false), []);
  const checkUpdate = useCallback(() => {
    setMenuOpen(false);
    void updates.check(false);
  }, [updates.check]);
  const menuSignOut = useCallback(() => {
    setMenuOpen(false);
    void signOut();
  }, [signOut]);

  if (booting) return <Splash />;

  const rolledBackDialog = rolledBack && (
    <RolledBackDialog
      outcome={rolledBack}
      currentVersion={updates.version}
      onShown={() => void call('DismissUpdateOutcome').catch(() => undefined)}
      onClose={() => setRolledBack(null)}
    />
  );

  if (!signedIn) {
    return (
      <>
        {rolledBackDialog}
        <SignInView
          mode={signIn.mode}
          onModeChange={signIn.setMode}
          siteFieldShown={signIn.siteFieldShown}
          onToggleSiteField={signIn.toggleSiteField}
          form={signIn.form}
          onFormChange={signIn.setForm}
          busy={signIn.busy}
          error={signIn.error}
          onSubmit={signIn.submit}
          twoFactor={signIn.twoFactor}
          code={signIn.code}
          onCodeChange={signIn.setCode}
          onSubmitCode={signIn.submitCode}
          onLeaveTwoFactor={signIn.leaveTwoFactor}
          captcha={signIn.captcha}
          onOpenSite={() => call('OpenExternalURL', siteURL(signIn.form.baseURL, '/')).catch(() => {})}
        />
      </>
    );
  }

  return (
    <ServicesContext.Provider value={services}>
      <ProgramContext.Provider value={program}>
        <SessionContext.Provider value={sessionModel}>
          <AccountContext.Provider value={account}>
            <ToolActionsContext.Provider value={toolActions}>
              <MainView
                tab={tab}
                menuOpen={menuOpen}
                onToggleMenu={toggleMenu}
                onCheckUpdate={checkUpdate}
                onSignOut={menuSignOut}
                onCloseMenu={closeMenu}
                confirmQuestion={confirm.question}
                updateShown={updateDialogShown(updates.result, updates.dialogOpen, signedIn)}
              />
            </ToolActionsContext.Provider>
          </AccountContext.Provider>
        </SessionContext.Provider>
      </ProgramContext.Provider>
      {rolledBackDialog}
    </ServicesContext.Provider>
  );
}
