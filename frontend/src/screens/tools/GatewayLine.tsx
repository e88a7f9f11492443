import { useState } from 'react';
import { call, errorText } from '../../bridge';
import { useServices } from '../../page/context';
import { useToolActionsOf } from './use_tool_actions';
import type { GatewayState } from '../../types';

// The Claude Desktop card's gateway line: whether the background gateway
// that Claude Desktop sends to is running (or which program holds its
// port), a start button when it is not, and its log-in start switch. The
// state is the tool actions' (the card's state joins it); the tools screen
// reads it again every few seconds and after each configure or undo.
export function GatewayLine() {
  const services = useServices();
  const toolActions = useToolActionsOf();
  const { gateway: state, setGateway, refreshGateway } = toolActions;
  const [busy, setBusy] = useState(false);

  if (!state || !state.configured) return null;

  const act = async (operation: string, ...args: unknown[]) => {
    setBusy(true);
    try {
      setGateway(await call<GatewayState>(operation, ...args));
    } catch (error) {
      services.toast(errorText(error));
      await refreshGateway();
    } finally {
      setBusy(false);
    }
  };

  const tone = state.status === 'running' ? 'ok' : state.status === 'port_taken' ? 'error' : 'warn';
  return (
    <div className="gateway-line" data-gateway-status={state.status}>
      <div className={`gateway-state gateway-${tone}`}>
        <span className="gateway-dot" />
        <span className="gateway-message">{state.message}</span>
        {state.status !== 'running' && (
          <button
            type="button"
            className="btn btn-outline btn-small"
            disabled={busy}
            onClick={() => void act('StartGateway')}
          >
            {busy ? '启动中' : '启动'}
          </button>
        )}
      </div>
      <label className="gateway-autostart">
        <input
          type="checkbox"
          role="switch"
          checked={state.autostart}
          disabled={busy}
          onChange={(event) => void act('SetGatewayAutostart', event.target.checked)}
        />
        开机自动运行本地网关
      </label>
    </div>
  );
}
