import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createToastStore } from './use_toast';

describe('the toast store', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.stubGlobal('window', globalThis);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('shows one text at a time, a new one gets the full time again', () => {
    const store = createToastStore();
    const seen: string[] = [];
    store.subscribe(() => seen.push(store.text()));
    store.show('已复制密钥');
    vi.advanceTimersByTime(2000);
    store.show('密钥已删除');
    vi.advanceTimersByTime(2000);
    expect(store.text()).toBe('密钥已删除');
    vi.advanceTimersByTime(600);
    expect(store.text()).toBe('');
    expect(seen).toEqual(['已复制密钥', '密钥已删除', '']);
  });

  it('tells its readers nothing when the same text shows again', () => {
    const store = createToastStore();
    const listener = vi.fn();
    store.show('登录成功');
    store.subscribe(listener);
    store.show('登录成功');
    expect(listener).not.toHaveBeenCalled();
  });

  it('expire hides only a text whose time is up, even before its timer fires', () => {
    const store = createToastStore();
    store.show('兑换成功！');
    store.expire();
    expect(store.text()).toBe('兑换成功！');
    // A busy web view may hold the timer back: the clock moves, the timer does not.
    vi.setSystemTime(Date.now() + 2600);
    store.expire();
    expect(store.text()).toBe('');
  });

  it('a reader that left is told nothing', () => {
    const store = createToastStore();
    const listener = vi.fn();
    const leave = store.subscribe(listener);
    leave();
    store.show('已复制接口地址');
    expect(listener).not.toHaveBeenCalled();
  });
});
