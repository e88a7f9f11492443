import { useCallback, useState } from 'react';
import { call, errorText } from '../../bridge';
import { DEFAULT_RELAY_ORIGIN } from '../../lib/session_view';
import type { SessionState } from '../../types';
import type { SignInForm, SignInMode } from './SignInView';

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

  const submit = useCallback(async () => {
    setError('');
    setBusy(true);
    try {
      if (mode === 'account') await call('Login', form.baseURL, form.email, form.password);
      else await call('LoginWithKey', form.baseURL, form.apiKey);
      await onSignedIn(await call<SessionState>('GetSession'));
    } catch (failure) {
      setError(errorText(failure) || '登录失败，请检查账号或网络');
    } finally {
      setBusy(false);
    }
  }, [mode, form, onSignedIn]);

  // The stored session's site, or the default one, until the user edits it.
  const adoptStoredSite = useCallback((baseURL: string) => {
    setForm((values) => ({ ...values, baseURL: baseURL || DEFAULT_RELAY_ORIGIN }));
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
  };
}

export type SignInState = ReturnType<typeof useSignIn>;
