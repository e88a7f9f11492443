import { useCallback, useRef, useState } from 'react';

export interface ConfirmQuestion {
  text: string;
  // A question whose "确定" undoes or deletes something: the button is red
  // and the focus starts on "取消".
  destructive: boolean;
  answer(yes: boolean): void;
}

// Yes/no questions in the page's own dialog instead of the web view's bare
// box: `ask` resolves true for "确定" and false for "取消", Esc or a click
// beside the card. One question at a time; a new one answers an open one
// with no.
export function useConfirm() {
  const [question, setQuestion] = useState<ConfirmQuestion | null>(null);
  const open = useRef<ConfirmQuestion | null>(null);

  const ask = useCallback(
    (text: string, options: { destructive?: boolean } = {}) =>
      new Promise<boolean>((resolve) => {
        open.current?.answer(false);
        const asked: ConfirmQuestion = {
          text,
          destructive: options.destructive === true,
          answer: (yes) => {
            if (open.current !== asked) return;
            open.current = null;
            setQuestion(null);
            resolve(yes);
          },
        };
        open.current = asked;
        setQuestion(asked);
      }),
    [],
  );

  return { question, ask };
}
