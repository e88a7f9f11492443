import { useCallback, useState } from 'react';
import { call, errorText } from '../../bridge';
import { passwordFailureText, passwordFormError } from '../../lib/password_rules';
import { useServices, useSession } from '../../page/context';

export interface PasswordForm {
  oldPassword: string;
  newPassword: string;
  confirmation: string;
}

const emptyForm: PasswordForm = { oldPassword: '', newPassword: '', confirmation: '' };

// The password dialog opened from the user menu.
export function usePassword() {
  const [isOpen, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [form, setForm] = useState<PasswordForm>(emptyForm);
  const { mode } = useSession();
  const { toast } = useServices();

  const open = useCallback(() => {
    if (mode !== 'account') {
      toast('免登 Key 模式不支持修改密码，请使用账号密码登录后操作');
      return;
    }
    setForm(emptyForm);
    setError('');
    setOpen(true);
  }, [mode, toast]);

  const submit = useCallback(async () => {
    setError('');
    const problem = passwordFormError(form.oldPassword, form.newPassword, form.confirmation);
    if (problem) {
      setError(problem);
      return;
    }
    setBusy(true);
    try {
      await call('ChangePassword', form.oldPassword, form.newPassword);
      setOpen(false);
      toast('密码修改成功，官网与客户端已同步生效');
    } catch (failure) {
      setError(passwordFailureText(errorText(failure)));
    } finally {
      setBusy(false);
    }
  }, [form, toast]);

  return { isOpen, open, close: () => setOpen(false), busy, error, form, setForm, submit };
}

export type PasswordState = ReturnType<typeof usePassword>;
