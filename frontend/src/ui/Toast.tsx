import { useServices } from '../page/context';
import { useToastText } from '../page/use_toast';

export function Toast() {
  const text = useToastText(useServices().toasts);
  if (!text) return null;
  return (
    <div className="toast" role="status">
      {text}
    </div>
  );
}
