import { useCallback, useEffect, useState } from 'react';
import { call, errorText } from '../../bridge';
import { DEFAULT_RELAY_ORIGIN } from '../../lib/session_view';
import type { AuthResult, PublicSettings, SessionState } from '../../types';
import type { SignInForm, SignInMode } from './SignInView';

// The text of a relay whose sign-in wants a captcha: the same as the
// program's own refusal, shown before the user types.
export const CAPTCHA_NOTICE = '该中转站开启了人机验证，小助理无法完成，请改用 API Key 登录';

// The second step of a two-step sign-in: the relay's temporary token and
// the masked e-mail it names.
export interface TwoFactorStep {
  tempToken: string;
  maskedEmail: string;
}

// The sign-in view's state and its submit: the form, the mode, the site
// field, busy and the last failure. The form lives for the life of the
// page, so signing out shows it as it was.
export function useSignIn({
  onSignedIn,
}: {
  // Runs after a sign-in the program accepted, with the fresh session; the
  // sign-in stays busy until it ends, and a failure in it counts as a
  // failed sign-in.
  onSignedIn(session: SessionState): Promise<void>;
}) {
  const [mode, setMode] = useState<SignInMode>('key');
  const [siteFieldShown, setSiteFieldShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [form, setForm] = useState<SignInForm>({ baseURL: DEFAULT_RELAY_ORIGIN, email: '', password: '', apiKey: '' });
  const [twoFactor, setTwoFactor] = useState<TwoFactorStep | null>(null);
  const [code, setCode] = useState('');
  const [captcha, setCaptcha] = useState(false);

  // Whether the relay wants a captcha, asked once per site address; a relay
  // that does not say (or cannot be asked) is taken as without one.
  useEffect(() => {
    if (mode !== 'account') return;
    let current = true;
    const timer = window.setTimeout(() => {
      call<PublicSettings>('GetPublicSettings', form.baseURL).then(
        (settings) => {
          if (current) setCaptcha(settings?.turnstile_enabled === true);
        },
        () => {
          if (current) setCaptcha(false);
        },
      );
    }, 300);
    return () => {
      current = false;
      window.clearTimeout(timer);
    };
  }, [mode, form.baseURL]);

  const finish = useCallback(
    async () => {
      setTwoFactor(null);
      setCode('');
      setForm((values) => ({ ...values, password: '' }));
      await onSignedIn(await call<SessionState>('GetSession'));
    },
    [onSignedIn],
  );

  const submit = useCallback(async () => {
    setError('');
    setBusy(true);
    try {
      if (mode === 'account') {
        const auth = await call<AuthResult>('Login', form.baseURL, form.email, form.password);
        if (auth?.requires_2fa) {
          setTwoFactor({ tempToken: auth.temp_token ?? '', maskedEmail: auth.user_email_masked ?? '' });
          setCode('');
          return;
        }
      } else {
        await call('LoginWithKey', form.baseURL, form.apiKey);
      }
      await finish();
    } catch (failure) {
      const text = errorText(failure);
      if (text === CAPTCHA_NOTICE) setCaptcha(true);
      setError(text || '登录失败，请检查账号或网络');
    } finally {
      setBusy(false);
    }
  }, [mode, form, finish]);

  // The second step: a wrong code keeps the field with the relay's reason.
  const submitCode = useCallback(async () => {
    if (!twoFactor) return;
    setError('');
    setBusy(true);
    try {
      await call<AuthResult>('Login2FA', form.baseURL, twoFactor.tempToken, code);
      await finish();
    } catch (failure) {
      setError(errorText(failure) || '验证失败，请重试');
    } finally {
      setBusy(false);
    }
  }, [twoFactor, form.baseURL, code, finish]);

  const leaveTwoFactor = useCallback(() => {
    setTwoFactor(null);
    setCode('');
    setError('');
  }, []);

  // The stored session's site, or the default one, until the user edits it.
  const adoptStoredSite = useCallback((baseURL: string) => {
    setForm((values) => ({ ...values, baseURL: baseURL || DEFAULT_RELAY_ORIGIN }));
  }, []);

  // A session the relay ended: the account tab with its e-mail and the
  // reason, ready for the password.
  const showEnded = useCallback((session: SessionState, reason: string) => {
    setMode('account');
    setTwoFactor(null);
    setForm((values) => ({
      ...values,
      baseURL: session.base_url || values.baseURL,
      email: session.email || values.email,
      password: '',
    }));
    setError(reason);
  }, []);

  return {
    mode,
    setMode,
    siteFieldShown,
    toggleSiteField: () => setSiteFieldShown((shown) => !shown),
    busy,
    error,
    form,
    setForm,
    submit,
    adoptStoredSite,
    showEnded,
    twoFactor,
    code,
    setCode,
    submitCode,
    leaveTwoFactor,
    captcha,
  };
}

export type SignInState = ReturnType<typeof useSignIn>;
