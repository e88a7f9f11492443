import { describe, expect, it } from 'vitest';
import { passwordFailureText, passwordFormError } from './password_rules';

describe('password checks before the call', () => {
  it.each([
    ['', 'newpass', 'newpass', '请输入当前原密码'],
    ['old', '12345', '12345', '新密码至少需要 6 位'],
    ['old', '', '', '新密码至少需要 6 位'],
    ['old', '123456', '123457', '两次输入的新密码不一致'],
    ['old', '123456 ', '123456', '两次输入的新密码不一致'],
    ['old', '123456', '123456', ''],
    [' ', '      ', '      ', ''],
  ])('old %j, new %j, confirmation %j: %j', (oldPassword, newPassword, confirmation, error) => {
    expect(passwordFormError(oldPassword, newPassword, confirmation)).toBe(error);
  });
});

describe('refused password change', () => {
  it.each([
    ['Old password is incorrect', '原密码不正确，请重新输入'],
    ['INVALID credentials', '原密码不正确，请重新输入'],
    ['wrong password', '原密码不正确，请重新输入'],
    ['服务繁忙', '服务繁忙'],
  ])('%s shows %s', (message, shown) => {
    expect(passwordFailureText(message)).toBe(shown);
  });
});
