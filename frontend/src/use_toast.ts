import { useCallback, useEffect, useRef, useState } from 'react';

const toastDurationMs = 2600;

// One message at a time: a new one replaces the shown one at once and gets
// the full time again.
export function useToast(): [string, (text: string) => void] {
  const [text, setText] = useState('');
  const timer = useRef<number | undefined>(undefined);

  const show = useCallback((message: string) => {
    window.clearTimeout(timer.current);
    setText(message);
    timer.current = window.setTimeout(() => setText(''), toastDurationMs);
  }, []);

  useEffect(() => () => window.clearTimeout(timer.current), []);
  return [text, show];
}
