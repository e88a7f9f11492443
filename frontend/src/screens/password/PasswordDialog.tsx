import { shortErrorText } from '../../lib/error_text';
import { useAccount } from '../../page/context';
import { Dialog, DialogHead } from '../../ui/Dialog';
import type { PasswordForm, PasswordState } from './use_password';

const fields: { name: keyof PasswordForm; label: string; placeholder: string }[] = [
  { name: 'oldPassword', label: '原密码', placeholder: '请输入当前密码' },
  { name: 'newPassword', label: '新密码', placeholder: '至少 6 位' },
  { name: 'confirmation', label: '确认新密码', placeholder: '再输一次新密码' },
];

export function PasswordDialog({ password }: { password: PasswordState }) {
  const account = useAccount();
  return (
    <Dialog onClose={password.close} label="修改密码">
      <form
        className="dialog-form"
        // The dialog's own checks come first, in their order, so the web
        // view's hint does not stand in for them.
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void password.submit();
        }}
      >
        <DialogHead title="修改密码" onClose={password.close} />
        <p className="muted dialog-note">修改后与官网主站同步生效，下次使用新密码即可登录。</p>
        <div className="dialog-field-box">
          <div className="muted">当前账号</div>
          <div className="strong">{account.displayName}</div>
        </div>
        {fields.map((field) => (
          <label key={field.name} className="field">
            <span>{field.label}</span>
            <input
              type="password"
              name={field.name}
              required
              autoComplete={field.name === 'oldPassword' ? 'current-password' : 'new-password'}
              placeholder={field.placeholder}
              autoFocus={field.name === 'oldPassword'}
              value={password.form[field.name]}
              onChange={(event) => password.setForm({ ...password.form, [field.name]: event.target.value })}
            />
          </label>
        ))}
        {password.error && (
          <div className="error-banner" title={password.error}>
            {shortErrorText(password.error)}
          </div>
        )}
        <div className="dialog-buttons">
          <button type="button" className="btn btn-outline" onClick={password.close}>
            取消
          </button>
          <button type="submit" className="btn btn-accent" disabled={password.busy}>
            {password.busy ? '保存中...' : '保存'}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
