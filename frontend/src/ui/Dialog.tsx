import { useEffect, useRef, useState, type ReactNode } from 'react';

// The dialogs open right now, oldest first; only the one on top answers
// the keyboard. Dialogs of the top layer (the update dialog) stay above the
// others whatever their order of opening.
const openDialogs: { id: symbol; top: boolean }[] = [];

function isTopmost(id: symbol): boolean {
  const tops = openDialogs.filter((dialog) => dialog.top);
  const candidates = tops.length > 0 ? tops : openDialogs;
  return candidates[candidates.length - 1]?.id === id;
}

const focusableSelector =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(card: HTMLElement): HTMLElement[] {
  return [...card.querySelectorAll<HTMLElement>(focusableSelector)].filter((el) => el.offsetParent !== null || el === document.activeElement);
}

// Every dialog: a card over a dimmed mask that covers the window. A click on
// the mask outside the card or Esc closes it, unless the dialog says it may
// not be closed right now. Focus moves into the card when it opens (to the
// element marked autoFocus or data-autofocus, else the first field or
// button), Tab and Shift+Tab stay inside it, and focus goes back to where it
// was when the dialog closes. Enter submits the form inside, as in any form.
export function Dialog({
  onClose,
  closable = true,
  className = '',
  layer = 'normal',
  label,
  children,
}: {
  onClose: () => void;
  closable?: boolean;
  className?: string;
  // "top": above every other dialog (the update dialog).
  layer?: 'normal' | 'top';
  // The dialog's accessible name (its title).
  label?: string;
  children: ReactNode;
}) {
  const card = useRef<HTMLDivElement>(null);
  // Taken while the dialog first renders, before a field inside it takes the
  // focus by itself: where the focus goes back to.
  const [opener] = useState(() => document.activeElement as HTMLElement | null);
  // The handlers read the props of now, not of the first render.
  const latest = useRef({ onClose, closable });
  latest.current = { onClose, closable };

  useEffect(() => {
    const id = Symbol('dialog');
    openDialogs.push({ id, top: layer === 'top' });

    const el = card.current;
    if (el && !el.contains(document.activeElement)) {
      const preferred = el.querySelector<HTMLElement>('[data-autofocus], [autofocus]');
      (preferred ?? focusables(el)[0] ?? el).focus();
    }

    const onKey = (event: KeyboardEvent) => {
      if (!isTopmost(id) || !card.current) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        if (latest.current.closable) latest.current.onClose();
        return;
      }
      if (event.key !== 'Tab') return;
      const items = focusables(card.current);
      if (items.length === 0) {
        event.preventDefault();
        card.current.focus();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const inside = card.current.contains(document.activeElement);
      if (event.shiftKey && (document.activeElement === first || !inside)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (document.activeElement === last || !inside)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKey);

    return () => {
      document.removeEventListener('keydown', onKey);
      const at = openDialogs.findIndex((dialog) => dialog.id === id);
      if (at >= 0) openDialogs.splice(at, 1);
      // Back to where the user was, unless that is gone or another dialog
      // has taken the focus meanwhile.
      if (opener && opener.isConnected && openDialogs.length === 0) opener.focus();
    };
  }, [layer, opener]);

  return (
    <div
      className={`dialog-mask ${layer === 'top' ? 'dialog-mask-top' : ''}`}
      onClick={(event) => {
        if (closable && event.target === event.currentTarget) onClose();
      }}
    >
      <div className={`dialog-card ${className}`} role="dialog" aria-modal="true" aria-label={label} tabIndex={-1} ref={card}>
        {children}
      </div>
    </div>
  );
}

// A dialog's title line; with `onClose`, the "×" button that closes it.
export function DialogHead({ title, onClose }: { title: ReactNode; onClose?: () => void }) {
  return (
    <div className="dialog-head">
      <h3>{title}</h3>
      {onClose && (
        <button type="button" className="dialog-close" aria-label="关闭" onClick={onClose}>
          ×
        </button>
      )}
    </div>
  );
}
