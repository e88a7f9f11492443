import type { FormEvent, InputHTMLAttributes } from 'react';
import { DEFAULT_RELAY_ORIGIN } from '../../lib/session_view';
import { BrandLogo } from '../../ui/BrandLogo';
import { shortErrorText } from '../../lib/error_text';
import { CAPTCHA_NOTICE, type TwoFactorStep } from './use_sign_in';

export type SignInMode = 'key' | 'account';

export interface SignInForm {
  baseURL: string;
  email: string;
  password: string;
  apiKey: string;
}

const modes: [SignInMode, string][] = [
  ['key', '仅用 API Key 进入'],
  ['account', '账号密码登录'],
];

function Field({ label, ...input }: { label: string } & InputHTMLAttributes<HTMLInputElement>) {
  return (
    <label className="field">
      <span>{label}</span>
      <input {...input} />
    </label>
  );
}

// The sign-in card; its first field has the focus. Required fields and the
// site address are checked by the web view's own form validation; the page
// checks nothing else.
export function SignInView({
  mode,
  onModeChange,
  siteFieldShown,
  onToggleSiteField,
  form,
  onFormChange,
  busy,
  error,
  onSubmit,
  twoFactor,
  code,
  onCodeChange,
  onSubmitCode,
  onLeaveTwoFactor,
  captcha,
  onOpenSite,
}: {
  mode: SignInMode;
  onModeChange: (mode: SignInMode) => void;
  siteFieldShown: boolean;
  onToggleSiteField: () => void;
  form: SignInForm;
  onFormChange: (form: SignInForm) => void;
  busy: boolean;
  error: string;
  onSubmit: () => void;
  // The second step of a two-step sign-in, while it is asked for.
  twoFactor: TwoFactorStep | null;
  code: string;
  onCodeChange: (code: string) => void;
  onSubmitCode: () => void;
  onLeaveTwoFactor: () => void;
  // The relay wants a captcha the program cannot solve.
  captcha: boolean;
  onOpenSite: () => void;
}) {
  const set = (field: keyof SignInForm) => (event: { target: { value: string } }) =>
    onFormChange({ ...form, [field]: event.target.value });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!busy) onSubmit();
  };

  const submitCode = (event: FormEvent) => {
    event.preventDefault();
    if (!busy) onSubmitCode();
  };

  const errorBanner = error && !(captcha && error === CAPTCHA_NOTICE) && (
    <div className="error-banner" title={error}>
      {shortErrorText(error)}
    </div>
  );

  if (twoFactor) {
    return (
      <div className="signin-view">
        <div className="signin-card card">
          <div className="signin-brand">
            <BrandLogo size={44} />
            <h1>两步验证</h1>
            <p className="muted">
              请输入身份验证器中的 6 位验证码
              {twoFactor.maskedEmail && <span className="mono">（{twoFactor.maskedEmail}）</span>}
            </p>
          </div>
          <form className="signin-form" onSubmit={submitCode}>
            <Field label="验证码" name="totpCode" type="text" inputMode="numeric" autoComplete="one-time-code"
              className="mono" maxLength={6} pattern="[0-9]{6}" placeholder="000000" required autoFocus
              value={code} onChange={(event) => onCodeChange(event.target.value.replace(/\D/g, '').slice(0, 6))} />
            {errorBanner}
            <button type="submit" className="btn btn-accent btn-block" disabled={busy}>
              {busy ? '正在验证...' : '验证并登录'}
            </button>
            <button type="button" className="btn btn-outline btn-block" disabled={busy} onClick={onLeaveTwoFactor}>
              返回
            </button>
          </form>
        </div>
      </div>
    );
  }

  return (
    <div className="signin-view">
      <div className="signin-card card">
        {mode === 'key' && (
          <button
            type="button"
            className="site-toggle"
            title={siteFieldShown ? '收起站点地址设置' : '自定义站点地址'}
            onClick={onToggleSiteField}
          >
            ⚙ 站点
          </button>
        )}

        <div className="signin-brand">
          <BrandLogo size={44} />
          <h1>QorvaneAPI小助理</h1>
          <p className="muted">一键写入 AI 应用配置 · 余额与明细实时同步</p>
        </div>

        <div className="mode-switch" role="tablist">
          {modes.map(([value, label]) => (
            <button
              key={value}
              type="button"
              role="tab"
              aria-selected={mode === value}
              className={mode === value ? 'mode-active' : ''}
              onClick={() => onModeChange(value)}
            >
              {label}
            </button>
          ))}
        </div>

        <form className="signin-form" onSubmit={submit}>
          {mode === 'account' ? (
            <>
              <Field label="账号 / 邮箱" name="email" type="text" autoComplete="username" autoFocus
                placeholder="请输入您的登录邮箱或账号" required value={form.email} onChange={set('email')} />
              <Field label="密码" name="password" type="password" autoComplete="current-password"
                placeholder="请输入登录密码" required value={form.password} onChange={set('password')} />
            </>
          ) : (
            <>
              <Field label="API 密钥（sk- 开头）" name="apiKey" type="password" className="mono" autoComplete="off" autoFocus
                placeholder="请粘贴购买拿到的 sk-xxxxxxxx..." required value={form.apiKey} onChange={set('apiKey')} />
              {siteFieldShown && (
                <Field label="站点地址" name="baseURL" type="url" className="mono" placeholder={DEFAULT_RELAY_ORIGIN}
                  value={form.baseURL} onChange={set('baseURL')} />
              )}
            </>
          )}

          {mode === 'account' && captcha && (
            <div className="captcha-notice" role="note">
              <p>{CAPTCHA_NOTICE}</p>
              <div className="captcha-actions">
                <button type="button" className="btn btn-accent" onClick={() => onModeChange('key')}>
                  改用 API Key 登录
                </button>
                <button type="button" className="btn btn-outline" onClick={onOpenSite}>
                  打开站点
                </button>
              </div>
            </div>
          )}

          {errorBanner}

          <button type="submit" className="btn btn-accent btn-block" disabled={busy}>
            {busy ? '正在连接...' : '进入小助理'}
          </button>
        </form>
      </div>
    </div>
  );
}
