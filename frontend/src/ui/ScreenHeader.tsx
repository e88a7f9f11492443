import type { ReactNode } from 'react';

// The head of a screen: kicker, title and a line of description, with the
// screen's buttons (`children`) on the right.
export function ScreenHeader({
  kicker,
  title,
  description,
  descriptionClass = '',
  children,
}: {
  kicker: string;
  title: string;
  description: ReactNode;
  // Another class beside "screen-description" (the usage screen's live line).
  descriptionClass?: string;
  children?: ReactNode;
}) {
  return (
    <header className="screen-header">
      <div>
        <div className="screen-kicker">{kicker}</div>
        <h2 className="screen-title">{title}</h2>
        <p className={descriptionClass ? `screen-description ${descriptionClass}` : 'screen-description'}>{description}</p>
      </div>
      {children}
    </header>
  );
}
