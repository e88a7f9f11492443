// The password dialog's checks before any call, in this order; an empty
// answer lets the change go ahead. Nothing is trimmed: blanks count.
export function passwordFormError(oldPassword: string, newPassword: string, confirmation: string): string {
  if (oldPassword === '') return '请输入当前原密码';
  if (Array.from(newPassword).length < 6) return '新密码至少需要 6 位';
  if (newPassword !== confirmation) return '两次输入的新密码不一致';
  return '';
}

// What the dialog says when the relay refuses the change.
export function passwordFailureText(message: string): string {
  const lower = message.toLowerCase();
  if (['incorrect', 'invalid', 'wrong'].some((word) => lower.includes(word))) return '原密码不正确，请重新输入';
  return message;
}
