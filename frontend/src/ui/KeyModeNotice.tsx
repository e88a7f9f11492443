import { useSession } from '../page/context';

// The amber card of key mode: what is missing and the way to account sign-in.
export function KeyModeNotice({ title, text }: { title?: string; text: string }) {
  const session = useSession();
  return (
    <div className="key-mode-notice">
      <div>
        {title && <div className="key-mode-title">{title}</div>}
        <div>{text}</div>
      </div>
      <button type="button" className="btn btn-accent btn-small" onClick={() => void session.goToAccountSignIn()}>
        去账号密码登录 →
      </button>
    </div>
  );
}
