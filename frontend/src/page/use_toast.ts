import { useEffect, useState, useSyncExternalStore } from 'react';

const toastDurationMs = 2600;

// The toast's text, kept outside React's state: showing one re-renders the
// toast alone. One message at a time: a new one replaces the shown one at
// once and gets the full time again. `expire` hides a message whose time is
// up even when its timer has not fired yet (a web view may hold timers back
// while it is busy); the root view calls it on every tab change, so a toast
// from one screen never outstays its time over the next.
export interface ToastStore {
  show(text: string): void;
  expire(): void;
  text(): string;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

export function createToastStore(): ToastStore {
  let text = '';
  let timer: number | undefined;
  let shownAt = 0;
  const listeners = new Set<() => void>();
  const set = (next: string) => {
    if (next === text) return;
    text = next;
    listeners.forEach((listener) => listener());
  };
  return {
    show(message) {
      window.clearTimeout(timer);
      set(message);
      shownAt = Date.now();
      timer = window.setTimeout(() => set(''), toastDurationMs);
    },
    expire() {
      if (Date.now() - shownAt >= toastDurationMs) {
        window.clearTimeout(timer);
        set('');
      }
    },
    text: () => text,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispose: () => window.clearTimeout(timer),
  };
}

// The root view's store, its timer cleared when the page goes.
export function useToastStore(): ToastStore {
  const [store] = useState(createToastStore);
  useEffect(() => () => store.dispose(), [store]);
  return store;
}

export function useToastText(store: ToastStore): string {
  return useSyncExternalStore(store.subscribe, store.text);
}
