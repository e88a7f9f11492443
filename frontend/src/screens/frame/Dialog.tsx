import type { ReactNode } from 'react';

// Every dialog: a card over a dimmed mask that covers the window. A click on
// the mask outside the card closes it, unless the dialog says it may not be
// closed right now.
export function Dialog({
  onClose,
  closable = true,
  className = '',
  layer = 'normal',
  children,
}: {
  onClose: () => void;
  closable?: boolean;
  className?: string;
  // "top": above every other dialog (the update dialog).
  layer?: 'normal' | 'top';
  children: ReactNode;
}) {
  return (
    <div
      className={`dialog-mask ${layer === 'top' ? 'dialog-mask-top' : ''}`}
      onClick={(event) => {
        if (closable && event.target === event.currentTarget) onClose();
      }}
    >
      <div className={`dialog-card ${className}`} role="dialog" aria-modal="true">
        {children}
      </div>
    </div>
  );
}
