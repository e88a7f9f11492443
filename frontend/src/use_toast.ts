import { useCallback, useEffect, useRef, useState } from 'react';

const toastDurationMs = 2600;

// One message at a time: a new one replaces the shown one at once and gets
// the full time again. `expire` hides a message whose time is up even when
// its timer has not fired yet (a web view may hold timers back while it is
// busy); the root view calls it on every tab change, so a toast from one
// screen never outstays its time over the next.
export function useToast(): [string, (text: string) => void, () => void] {
  const [text, setText] = useState('');
  const timer = useRef<number | undefined>(undefined);
  const shownAt = useRef(0);

  const show = useCallback((message: string) => {
    window.clearTimeout(timer.current);
    setText(message);
    shownAt.current = Date.now();
    timer.current = window.setTimeout(() => setText(''), toastDurationMs);
  }, []);

  const expire = useCallback(() => {
    if (Date.now() - shownAt.current >= toastDurationMs) {
      window.clearTimeout(timer.current);
      setText('');
    }
  }, []);

  useEffect(() => () => window.clearTimeout(timer.current), []);
  return [text, show, expire];
}
